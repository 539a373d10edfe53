#!/usr/bin/env bash
# Installs a build under /usr in a temporary DESTDIR, checks the tree the way a desktop and a
# software centre read it, and starts the installed program by its desktop entry's Exec line.
# Usage: check_installed_tree.sh BUILD_DIR APP_ID
set -euo pipefail
build=$1
app_id=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

root=$(mktemp -d)
# The started programs find their socket here, never beside a window of the user's.
runtime=$(mktemp -d)
trap 'rm -rf "$root" "$runtime"' EXIT
export XDG_RUNTIME_DIR=$runtime TMPDIR=$runtime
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

# The file managers' actions: the desktop entry's two, KDE's service menus and Nemo's actions,
# each starting the installed program with the selection.
value() { sed -n "/^\[$2\]\$/,/^\[/s/^$3=//p" "$1"; }
check_exec() {
  local file=$1 line=$2 option=$3 words
  [ "$line" = "ambrel $option %F" ] || fail "$file runs '$line', not 'ambrel $option %F'"
  read -ra words <<<"$line"
  [ "$(PATH=$prefix/bin:$PATH command -v "${words[0]}")" = "$prefix/bin/ambrel" ] \
    || fail "$file does not run the installed program"
}
images=$(value "$desktop" "Desktop Entry" MimeType)
for type in image/heic image/avif image/jxl image/png image/jpeg image/webp image/bmp image/vnd.microsoft.icon image/tiff; do
  grep -q "\(^\|;\)$type;" <<<"$images" || fail "the desktop entry does not take $type"
done
[ "$(value "$desktop" "Desktop Entry" Actions)" = "rename;convert;" ] || fail "the desktop entry's actions are not rename;convert;"
for action in rename convert; do
  name="$(tr '[:lower:]' '[:upper:]' <<<"${action:0:1}")${action:1} with Ambrel"
  [ "$(value "$desktop" "Desktop Action $action" Name)" = "$name" ] || fail "the desktop action $action is not called $name"
  check_exec "$desktop" "$(value "$desktop" "Desktop Action $action" Exec)" "--$action"

  menu=$prefix/share/kio/servicemenus/ambrel-$action.desktop
  [ -f "$menu" ] && [ -x "$menu" ] || fail "no executable KDE service menu $menu"
  [ "$(value "$menu" "Desktop Entry" Type)" = Service ] || fail "$menu is not a service"
  [ "$(value "$menu" "Desktop Entry" X-KDE-ServiceTypes)" = KonqPopupMenu/Plugin ] || fail "$menu is no popup menu"
  key=$(value "$menu" "Desktop Entry" Actions)
  [ "$(value "$menu" "Desktop Action ${key%;}" Name)" = "$name" ] || fail "$menu does not offer $name"
  check_exec "$menu" "$(value "$menu" "Desktop Action ${key%;}" Exec)" "--$action"
  # A service menu is a desktop entry of KDE's own type: it is validated as one of the standard
  # type, with the keys that type needs.
  sed -e 's/^Type=Service$/Type=Application/' -e '/^X-KDE-ServiceTypes=/a Name=Ambrel\nExec=ambrel' \
    "$menu" >"$runtime/menu.desktop"
  desktop-file-validate "$runtime/menu.desktop" || fail "$menu is no valid desktop entry"

  nemo=$prefix/share/nemo/actions/ambrel-$action.nemo_action
  [ -f "$nemo" ] || fail "no Nemo action $nemo"
  [ "$(value "$nemo" "Nemo Action" Name)" = "$name" ] || fail "$nemo is not called $name"
  [ "$(value "$nemo" "Nemo Action" Selection)" = notnone ] || fail "$nemo does not ask for a selection"
  check_exec "$nemo" "$(value "$nemo" "Nemo Action" Exec)" "--$action"
done
# Rename takes any file and folders; Convert only the images the program reads.
grep -q "inode/directory" <<<"$(value "$prefix/share/kio/servicemenus/ambrel-rename.desktop" "Desktop Entry" MimeType)" \
  || fail "the KDE Rename menu is not offered on folders"
[ "$(value "$prefix/share/kio/servicemenus/ambrel-convert.desktop" "Desktop Entry" MimeType)" = "$images" ] \
  || fail "the KDE Convert menu is not offered on the desktop entry's image types"
[ "$(value "$prefix/share/nemo/actions/ambrel-convert.nemo_action" "Nemo Action" Mimetypes)" = "$images" ] \
  || fail "the Nemo Convert action is not offered on the desktop entry's image types"
[ "$(value "$prefix/share/nemo/actions/ambrel-rename.nemo_action" "Nemo Action" Extensions)" = "any;" ] \
  || fail "the Nemo Rename action is not offered on any file"

# The program runs until it is closed: still running after a few seconds is a start.
status=0
PATH=$prefix/bin:$PATH QT_QPA_PLATFORM=offscreen timeout 3 "${command[@]}" >"$root/output" 2>&1 || status=$?
if [ "$status" -ne 124 ]; then
  cat "$root/output" >&2
  fail "the installed program ended with status $status instead of running"
fi
# An action's start while the window is open hands its files over and ends at once.
# The start above was killed: its socket is left, which the next start takes over.
rm -f "$runtime/ambrel-window"
printf x >"$runtime/a.png"
printf x >"$runtime/b.png"
PATH=$prefix/bin:$PATH QT_QPA_PLATFORM=offscreen timeout 20 ambrel --convert "$runtime/a.png" >"$root/first" 2>&1 &
first=$!
for _ in $(seq 100); do [ -S "$runtime/ambrel-window" ] && break; sleep 0.1; done
[ -S "$runtime/ambrel-window" ] || { cat "$root/first" >&2; fail "the installed program made no socket"; }
status=0
PATH=$prefix/bin:$PATH QT_QPA_PLATFORM=offscreen timeout 10 ambrel --convert "$runtime/b.png" >"$root/second" 2>&1 || status=$?
kill "$first" 2>/dev/null || true
wait "$first" 2>/dev/null || true
rm -f "$root/first" "$root/second"
[ "$status" -eq 0 ] || fail "a second start ended with status $status instead of handing its files over"
echo "installed tree: $(cd "$root" && find . -type f | wc -l) files, validated, program started"
