#!/usr/bin/env bash
# Installs a build under /usr in a temporary DESTDIR, checks the tree the way a desktop and a
# software centre read it, and starts the installed program by its desktop entry's Exec line.
# Usage: check_installed_tree.sh BUILD_DIR APP_ID
set -euo pipefail
build=$1
app_id=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
prefix=$root/usr

stray=$(find "$root" -mindepth 1 -maxdepth 1 ! -name usr)
[ -z "$stray" ] || fail "installed outside the prefix: $stray"
[ -x "$prefix/bin/ambrel" ] || fail "no program in $prefix/bin"
[ ! -e "$prefix/bin/icon.ico" ] || fail "icon.ico installed beside the program; the theme gives the icon here"

desktop=$prefix/share/applications/$app_id.desktop
metainfo=$prefix/share/metainfo/$app_id.metainfo.xml
desktop-file-validate "$desktop"
appstreamcli validate --no-net --strict "$metainfo"

# The names that tie the three together: the entry's icon, the metainfo's id and its launchable.
grep -qx "Icon=$app_id" "$desktop" || fail "the desktop entry's Icon is not $app_id"
grep -q "<id>$app_id</id>" "$metainfo" || fail "the metainfo's id is not $app_id"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" \
  || fail "the metainfo does not launch $app_id.desktop"

icons=$prefix/share/icons/hicolor
for size in 16 22 24 32 48 64 128 256; do
  icon=$icons/${size}x${size}/apps/$app_id.png
  [ -f "$icon" ] || fail "no ${size}px icon"
  actual=$(identify -format '%wx%h' "$icon")
  [ "$actual" = "${size}x${size}" ] || fail "the ${size}px icon is $actual"
done
identify "$icons/scalable/apps/$app_id.svg" >/dev/null || fail "no usable scalable icon"

# Field codes (%f, %U, ...) stand for files the menu passes; it passes none here.
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
read -ra command <<<"${exec_line//%[a-zA-Z]/}"
resolved=$(PATH=$prefix/bin:$PATH command -v "${command[0]}") || fail "Exec command ${command[0]} is not in the installed bin"
[ "$resolved" = "$prefix/bin/ambrel" ] || fail "Exec runs $resolved, not the installed program"

# The program runs until it is closed: still running after a few seconds is a start.
status=0
PATH=$prefix/bin:$PATH QT_QPA_PLATFORM=offscreen timeout 3 "${command[@]}" >"$root/output" 2>&1 || status=$?
if [ "$status" -ne 124 ]; then
  cat "$root/output" >&2
  fail "the installed program ended with status $status instead of running"
fi
echo "installed tree: $(cd "$root" && find . -type f | wc -l) files, validated, program started"
