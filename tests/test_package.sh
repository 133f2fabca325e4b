#!/usr/bin/env bash
# Builds the Debian package from the build tree given as $1 and checks what it installs, and
# what lintian and appstreamcli say of it. $2 is the maintainer the build names by default,
# whose placeholder address is the one thing lintian may object to.
set -euo pipefail

build_dir=$(cd "${1:?usage: test_package.sh BUILD_DIR DEFAULT_MAINTAINER}" && pwd)
default_maintainer=${2:?usage: test_package.sh BUILD_DIR DEFAULT_MAINTAINER}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; fail "cpack -G DEB"; }
debs=("$scratch"/out/lptpanel_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one lptpanel_*.deb, got: ${debs[*]}"
deb=${debs[0]}
echo "package: $(basename "$deb")"

root=$scratch/root
dpkg-deb -x "$deb" "$root"

[ -f "$root/usr/bin/lptpanel" ] && [ -x "$root/usr/bin/lptpanel" ] || fail "usr/bin/lptpanel"
[ -f "$root/usr/bin/lptctl" ] && [ -x "$root/usr/bin/lptctl" ] || fail "usr/bin/lptctl"
for program in lptpanel lptctl; do
    man_page=$root/usr/share/man/man1/$program.1.gz
    [ -s "$man_page" ] || fail "no man page usr/share/man/man1/$program.1.gz"
    zcat "$man_page" | grep -q "^\.TH ${program^^} 1" || fail "$program.1 lacks its .TH line"
done
changelog=$root/usr/share/doc/lptpanel/changelog.gz
[ -s "$changelog" ] || fail "no changelog usr/share/doc/lptpanel/changelog.gz"
zcat "$changelog" | head -1 | grep -qF "lptpanel ($(dpkg-deb -f "$deb" Version))" ||
    fail "the changelog's first entry is not this version"
# Neither program may come with a privilege of its own.
for program in lptpanel lptctl; do
    [ ! -u "$root/usr/bin/$program" ] || fail "$program is setuid"
    [ ! -g "$root/usr/bin/$program" ] || fail "$program is setgid"
done
# The demo runs over a simulated port: a tool for the build tree, not for users.
demo_files=$(dpkg-deb -c "$deb" | grep -E 'lptpanel-demo' || true)
[ -z "$demo_files" ] || fail "the package holds the demo: $demo_files"

# The raw registers' lock's directory, root's alone, made at boot and by the postinst.
tmpfiles=$root/usr/lib/tmpfiles.d/lptpanel.conf
[ -f "$tmpfiles" ] || fail "no usr/lib/tmpfiles.d/lptpanel.conf"
grep -Eq '^d /run/lptpanel 0755 root root' "$tmpfiles" || fail "tmpfiles.d: no /run/lptpanel 0755 root"
grep -Eq '^f /run/lptpanel/0x378.lock 0644 root root' "$tmpfiles" ||
    fail "tmpfiles.d: no /run/lptpanel/0x378.lock 0644 root"
# Only root may give the files to root.
if command -v systemd-tmpfiles >/dev/null && [ "$(id -u)" = 0 ]; then
    systemd-tmpfiles --root="$scratch/tmpfiles-root" --create "$tmpfiles" ||
        fail "systemd-tmpfiles --create lptpanel.conf"
    [ "$(stat -c '%a %U %F' "$scratch/tmpfiles-root/run/lptpanel")" = "755 root directory" ] ||
        fail "systemd-tmpfiles made no /run/lptpanel 0755 root"
    [ "$(stat -c '%a %U %F' "$scratch/tmpfiles-root/run/lptpanel/0x378.lock")" = \
        "644 root regular empty file" ] || fail "systemd-tmpfiles made no lock file 0644 root"
fi
control=$scratch/control
dpkg-deb -e "$deb" "$control"
[ -x "$control/postinst" ] || fail "no executable postinst"
grep -q 'systemd-tmpfiles --create lptpanel.conf' "$control/postinst" ||
    fail "the postinst does not make the lock's directory"

# The Python module where Debian's python3 finds it, driving the packaged lptctl over --port sim.
module=$root/usr/lib/python3/dist-packages/lptctl.py
[ -f "$module" ] || fail "no Python module usr/lib/python3/dist-packages/lptctl.py"
[ "$(stat -c %a "$module")" = 644 ] || fail "lptctl.py is not mode 644"
found=$(cd "$scratch" && PYTHONPATH="$root/usr/lib/python3/dist-packages" \
    LPTCTL="$root/usr/bin/lptctl" PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c '
import lptctl
with lptctl.Port("sim") as port:
    port.set_data(5)
    print(lptctl.__file__, port.read()["status"])') || fail "import lptctl from the package"
[ "$found" = "$module 5" ] || fail "the packaged module over --port sim gave: $found"
# Installed by hand under /usr/local, the module is where Debian's python3 looks there.
DESTDIR=$scratch/local cmake --install "$build_dir" --prefix /usr/local >"$scratch/install.log" 2>&1 ||
    { cat "$scratch/install.log" >&2; fail "cmake --install --prefix /usr/local"; }
local_module=$(cd "$scratch/local" && find . -name lptctl.py -printf '/%P\n')
[ -n "$local_module" ] &&
    /usr/bin/python3 -I -c 'import sys; print("\n".join(sys.path))' |
    grep -qFx "$(dirname "$local_module")" ||
    fail "cmake --install under /usr/local put lptctl.py at '$local_module', off python3's path"

desktop=$root/usr/share/applications/org.lptpanel.lptpanel.desktop
[ -f "$desktop" ] || fail "no desktop file usr/share/applications/org.lptpanel.lptpanel.desktop"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate"
fi
for key in '^\[Desktop Entry\]$' '^Type=Application$' '^Name=.' '^Name\[en\]=.' '^Comment=.' \
    '^Exec=lptpanel$' '^Icon=lptpanel$' '^Terminal=false$' '^Categories=.*Electronics;' \
    '^Keywords=.*LPT;' '^Keywords=.*parallel;' '^Keywords=.*parport;' '^Keywords=.*порт;'; do
    grep -q "$key" "$desktop" || fail "desktop file lacks $key"
done

# The AppStream data that software centres list the program from.
metainfo=$root/usr/share/metainfo/org.lptpanel.lptpanel.metainfo.xml
[ -s "$metainfo" ] || fail "no usr/share/metainfo/org.lptpanel.lptpanel.metainfo.xml"
appstreamcli validate --no-net "$metainfo" >"$scratch/appstream.log" 2>&1 ||
    { cat "$scratch/appstream.log" >&2; fail "appstreamcli validate --no-net"; }
! grep -Eq '^[EW]:' "$scratch/appstream.log" ||
    { cat "$scratch/appstream.log" >&2; fail "appstreamcli: an error or a warning"; }
metainfo_value() { xmllint --nonet --xpath "$1" "$metainfo"; }
[ "$(metainfo_value 'string(/component/id)')" = "$(basename "$desktop" .desktop)" ] ||
    fail "the AppStream id is not the desktop file's name"
[ "$(metainfo_value 'string(/component/launchable[@type="desktop-id"])')" = "$(basename "$desktop")" ] ||
    fail "the AppStream launchable is not the desktop file"
for lang in en ru; do
    if [ $lang = en ]; then where='[not(@xml:lang)]'; else where='[@xml:lang="ru"]'; fi
    for element in name summary 'description/p'; do
        [ -n "$(metainfo_value "string(/component/$element$where)")" ] ||
            fail "AppStream data lacks $element in $lang"
    done
done
[ "$(metainfo_value 'string(/component/project_license)')" = MIT ] || fail "AppStream licence"
for binary in lptpanel lptctl; do
    [ "$(metainfo_value "count(/component/provides/binary[.='$binary'])")" = 1 ] ||
        fail "AppStream data does not provide $binary"
done
[ "$(metainfo_value 'count(/component/screenshots/screenshot[@type="default"]/image)')" = 1 ] ||
    fail "AppStream data lacks a default screenshot"
[ "$(metainfo_value 'string(/component/releases/release[1]/@version)')" = "$(dpkg-deb -f "$deb" Version)" ] ||
    fail "AppStream data lacks release notes for this version"
[ -n "$(metainfo_value 'string(/component/releases/release[1]/description/p)')" ] ||
    fail "AppStream release without notes"

[ -s "$root/usr/share/icons/hicolor/scalable/apps/lptpanel.svg" ] || fail "no icon"
grep -q 'MIT' "$root/usr/share/doc/lptpanel/copyright" || fail "no copyright file"

# The help and about pages that "?" and the picture open.
pages=$root/usr/share/lptpanel/help
grep -q '<html lang="ru">' "$pages/help.html" || fail "no help page"
grep -q 'Контакты разъёма' "$pages/help.html" || fail "help page lacks the pin map"
about_version=$(sed -n 's|.*<th>Версия</th><td>\([^<]*\)</td>.*|\1|p' "$pages/about.html")
[ "$about_version" = "$(dpkg-deb -f "$deb" Version)" ] ||
    fail "about page gives version '$about_version', package $(dpkg-deb -f "$deb" Version)"

# The polkit action that keeps DISPLAY and XAUTHORITY for `pkexec lptpanel`.
policy=$root/usr/share/polkit-1/actions/org.lptpanel.lptpanel.policy
[ -s "$policy" ] || fail "no polkit policy usr/share/polkit-1/actions/org.lptpanel.lptpanel.policy"
if command -v xmllint >/dev/null; then
    xmllint --noout --nonet "$policy" || fail "polkit policy is not well-formed XML"
    policy_value() { xmllint --nonet --xpath "string($1)" "$policy"; }
    [ "$(policy_value '//action[@id="org.lptpanel.lptpanel"]/@id')" = org.lptpanel.lptpanel ] ||
        fail "polkit policy lacks the action org.lptpanel.lptpanel"
    [ "$(policy_value '//annotate[@key="org.freedesktop.policykit.exec.path"]')" = /usr/bin/lptpanel ] ||
        fail "polkit policy: exec.path is not /usr/bin/lptpanel"
    [ "$(policy_value '//annotate[@key="org.freedesktop.policykit.exec.allow_gui"]')" = true ] ||
        fail "polkit policy: exec.allow_gui is not true"
    for default in allow_any allow_inactive allow_active; do
        [ "$(policy_value "//action/defaults/$default")" = auth_admin ] ||
            fail "polkit policy: $default is not auth_admin"
    done
else
    for key in '<annotate key="org.freedesktop.policykit.exec.path">/usr/bin/lptpanel</annotate>' \
        '<annotate key="org.freedesktop.policykit.exec.allow_gui">true</annotate>' \
        '<allow_any>auth_admin</allow_any>' '<allow_inactive>auth_admin</allow_inactive>' \
        '<allow_active>auth_admin</allow_active>' '</policyconfig>'; do
        grep -qF "$key" "$policy" || fail "polkit policy lacks $key"
    done
fi

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# xdg-utils: xdg-open opens the help and about pages; python3 runs the module.
for package in libqt6widgets6 fonts-liberation2 qt6-translations-l10n xdg-utils python3:any; do
    grep -Eq "(^|, )$package( |,|$)" <<<"$depends" || fail "Depends lacks $package"
done
grep -Eq '(^|, )qt6-wayland( |,|$)' <<<"$(dpkg-deb -f "$deb" Recommends)" ||
    fail "Recommends lacks qt6-wayland"
[ -n "$(dpkg-deb -f "$deb" Description)" ] || fail "no Description"
[ "$(dpkg-deb -f "$deb" Package)" = lptpanel ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Section)" = electronics ] || fail "section"

# Debian's own checks: no error and no warning. The default maintainer's placeholder address is
# the one finding allowed, named in the control file and in the changelog, and only while the
# package names that maintainer.
allowed=()
[ "$(dpkg-deb -f "$deb" Maintainer)" = "$default_maintainer" ] &&
    allowed=(--suppress-tags bogus-mail-host,bogus-mail-host-in-debian-changelog)
lintian --fail-on error,warning "${allowed[@]}" "$deb" >"$scratch/lintian.log" 2>&1 ||
    { cat "$scratch/lintian.log" >&2; fail "lintian"; }
! grep -Eq '^[EW]: ' "$scratch/lintian.log" || { cat "$scratch/lintian.log" >&2; fail "lintian"; }
cat "$scratch/lintian.log"

echo "package ok"
