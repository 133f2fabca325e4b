#!/usr/bin/env bash
# Builds the Debian package from the build tree given as $1 and checks what it installs.
set -euo pipefail

build_dir=$(cd "${1:?usage: test_package.sh BUILD_DIR}" && pwd)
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
man_page=$root/usr/share/man/man1/lptctl.1
[ -s "$man_page" ] || fail "no man page usr/share/man/man1/lptctl.1"
grep -q '^\.TH LPTCTL 1' "$man_page" || fail "man page lacks its .TH line"
# Neither program may come with a privilege of its own.
for program in lptpanel lptctl; do
    [ ! -u "$root/usr/bin/$program" ] || fail "$program is setuid"
    [ ! -g "$root/usr/bin/$program" ] || fail "$program is setgid"
done
# The demo runs over a simulated port: a tool for the build tree, not for users.
demo_files=$(dpkg-deb -c "$deb" | grep -E 'lptpanel-demo' || true)
[ -z "$demo_files" ] || fail "the package holds the demo: $demo_files"

desktop=$root/usr/share/applications/lptpanel.desktop
[ -f "$desktop" ] || fail "no desktop file"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate"
fi
for key in '^\[Desktop Entry\]$' '^Type=Application$' '^Name=.' '^Name\[en\]=.' '^Comment=.' \
    '^Exec=lptpanel$' '^Icon=lptpanel$' '^Terminal=false$' '^Categories=.*Electronics;'; do
    grep -q "$key" "$desktop" || fail "desktop file lacks $key"
done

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
# xdg-utils: xdg-open opens the help and about pages.
for package in libqt6widgets6 fonts-liberation2 qt6-translations-l10n xdg-utils; do
    grep -Eq "(^|, )$package( |,|$)" <<<"$depends" || fail "Depends lacks $package"
done
[ -n "$(dpkg-deb -f "$deb" Description)" ] || fail "no Description"
[ "$(dpkg-deb -f "$deb" Package)" = lptpanel ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Section)" = electronics ] || fail "section"

echo "package ok"
