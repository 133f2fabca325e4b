#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, only those that are missing.
# Usage: scripts/deps.sh [extra-package...]
set -euo pipefail
packages=(
    cmake g++ make
    qt6-base-dev pkg-config libxcb1-dev libcli11-dev
    libbenchmark-dev
    fontconfig fonts-liberation2
    qt6-translations-l10n
    dpkg-dev file desktop-file-utils
    xvfb xauth
    # Test tools: the package's checks, the window on a Wayland compositor, a screen reader's bus
    lintian appstream libxml2-utils
    weston qt6-wayland
    at-spi2-core dbus python3-pyatspi gir1.2-atspi-2.0
    # The system's own Russian error texts
    locales libc-l10n
    # VCD read back as the tools people use read it
    sigrok-cli
    "$@"
)
missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
