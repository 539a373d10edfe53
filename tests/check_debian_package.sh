#!/usr/bin/env bash
# Builds the Debian package of a build with CPack and checks its dependencies and contents.
# Usage: check_debian_package.sh BUILD_DIR APP_ID
set -euo pipefail
build=$1
app_id=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || { cat "$out/cpack.log" >&2; fail "cpack failed"; }
debs=("$out"/*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one package, found: ${debs[*]}"
deb=${debs[0]}

# dpkg-shlibdeps must have run (the Qt libraries the program links) and the plugin packages
# must be there.
depends=$(dpkg-deb -f "$deb" Depends)
for package in libqt6widgets6 libqt6gui6 libqt6core6 libqt6network6 libc6 qt6-qpa-plugins qt6-image-formats-plugins; do
  grep -Eq "(^|, )$package( |,|$)" <<<"$depends" || fail "Depends lacks $package: $depends"
done

contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
for path in ./usr/bin/ambrel ./usr/bin/ambrel-cli ./usr/share/man/man1/ambrel-cli.1 \
  "./usr/share/applications/$app_id.desktop" \
  "./usr/share/metainfo/$app_id.metainfo.xml" \
  "./usr/share/icons/hicolor/48x48/apps/$app_id.png" \
  "./usr/share/icons/hicolor/scalable/apps/$app_id.svg" \
  ./usr/share/kio/servicemenus/ambrel-rename.desktop ./usr/share/kio/servicemenus/ambrel-convert.desktop \
  ./usr/share/nemo/actions/ambrel-rename.nemo_action ./usr/share/nemo/actions/ambrel-convert.nemo_action; do
  grep -qx "$path" <<<"$contents" || fail "the package lacks $path"
done
# KDE runs only service menus that may be executed.
listing=$(dpkg-deb -c "$deb")
for action in rename convert; do
  grep -Eq "^-rwxr-xr-x .* \./usr/share/kio/servicemenus/ambrel-$action\.desktop$" <<<"$listing" \
    || fail "the package's KDE service menu for $action is not executable"
done
echo "package $(basename "$deb"): Depends: $depends"
