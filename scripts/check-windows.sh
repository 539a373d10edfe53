#!/usr/bin/env bash
# Type-checks every C++ file the build compiles as the Windows build sees it: with the mingw-w64
# cross compiler, so that Q_OS_WIN and the Windows headers are in play, against the Qt 6 headers
# of this machine. Nothing is linked or run. Fails on any error or warning and names the files.
#
# The definitions, include folders and warnings of each file come from CMake: the script
# configures build-windows-check/ (nothing is built there) and reads its compile_commands.json.
# Files given as arguments (paths from the top folder) narrow the check to them. JOBS sets how
# many files are checked at once (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=build-windows-check

compiler=x86_64-w64-mingw32-g++-posix
command -v "$compiler" >/dev/null || {
  echo "$compiler is missing (Debian package g++-mingw-w64-x86-64-posix)" >&2
  exit 1
}
qt_headers=$(pkg-config --variable=includedir Qt6Core)
moc="$(pkg-config --variable=libexecdir Qt6Core)/moc"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Headers of other libraries the code includes live beside Linux's own headers, which the cross
# compiler must not see; they are handed over one by one.
mkdir -p "$work/libraries"
cp "$(pkg-config --variable=includedir libdeflate)/libdeflate.h" "$work/libraries/"
cp -r "$(pkg-config --variable=includedir exiv2)/exiv2" "$work/libraries/"
cp "$(pkg-config --variable=includedir libpng)"/{png.h,pngconf.h,pnglibconf.h} "$work/libraries/"
for header_dir in /usr/include/jxl /usr/include/*/libheif /usr/include/libheif; do
  [ -d "$header_dir" ] && cp -r "$header_dir" "$work/libraries/"
done

# AMBREL_PLATFORM=windows puts the Windows side of the system calls (src/common/platform_windows.cpp)
# in place of the POSIX one, as a Windows build compiles it.
# The two libraries are checked in the unity batches the test builds compile (eight files to a
# batch), which parses the Qt code they share once per batch; the batch files CMake writes are
# lists of #include lines of this tree's files. Files named as arguments are checked one by one.
unity=ON
(($#)) && unity=OFF
cmake -S . -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DAMBREL_PLATFORM=windows -DAMBREL_PCH=OFF -DAMBREL_UNITY=$unity \
  -DAMBREL_CCACHE=OFF >/dev/null
cat >"$work/list.cmake" <<'EOF'
# Writes "file<TAB>command" for every entry of a compile_commands.json.
file(READ "${json}" text)
string(JSON count LENGTH "${text}")
math(EXPR last "${count} - 1")
set(lines "")
foreach(i RANGE ${last})
  string(JSON file GET "${text}" ${i} file)
  string(JSON command GET "${text}" ${i} command)
  string(APPEND lines "${file}\t${command}\n")
endforeach()
file(WRITE "${out}" "${lines}")
EOF
cmake -Djson="$build/compile_commands.json" -Dout="$work/commands" -P "$work/list.cmake"

# Sources of this tree and the unity batches of them; the rest of what CMake generates (moc and
# resource files) is not ours.
sources=()
commands=()
while IFS=$'\t' read -r file command; do
  case $file in
    "$root/$build/CMakeFiles/"*/Unity/unity_*.cxx) sources+=("${file#"$root/"}") commands+=("$command") ;;
    "$root/$build/"*) continue ;;
    "$root/"*) sources+=("${file#"$root/"}") commands+=("$command") ;;
  esac
done < <(LC_ALL=C sort "$work/commands")
if (($#)); then
  for wanted in "$@"; do
    [[ " ${sources[*]} " == *" $wanted "* ]] || { echo "not a file the build compiles: $wanted" >&2; exit 1; }
  done
  for index in "${!sources[@]}"; do
    [[ " $* " == *" ${sources[index]} "* ]] || unset "sources[index]" "commands[index]"
  done
fi

# Files that include their own moc output get it from here, made with the compiler's Windows
# macros as CMake's automoc does, so that Windows-only test functions are registered too.
"$compiler" -std=c++20 -dM -E -x c++ /dev/null >"$work/moc_predefs.h"
for source in "${sources[@]}"; do
  moc_name="$(basename "${source%.*}").moc"
  if grep -q "#include \"$moc_name\"" "$source"; then
    "$moc" --include "$work/moc_predefs.h" -I"$qt_headers" -I"$qt_headers/QtCore" -I"$qt_headers/QtGui" \
      -I"$qt_headers/QtWidgets" -I"$qt_headers/QtTest" -Isrc "$source" -o "$work/$moc_name"
  fi
done

# What Qt's CMake adds for a MinGW target.
windows_flags=(-DUNICODE -D_UNICODE -DWIN32 -DMINGW_HAS_SECURE_API=1)

log_of() { echo "$work/$(echo "$1" | tr / _).log"; }

# Keeps the definitions, include folders, language standard and warnings of a compile command,
# written one to a line into the given file. Qt's headers stay system headers, which keeps their
# own warnings out of the report (such as -Wattributes about dllimport, as these headers were
# configured for Linux); Qt's Linux mkspec folder is left out.
write_flags() {
  local command=$1 out=$2
  local -a args flags=(-Wall -Wextra "${windows_flags[@]}" -I"$work" -isystem "$work/libraries")
  eval "args=($command)"
  local i
  for ((i = 1; i < ${#args[@]}; i++)); do
    case ${args[i]} in
      -isystem)
        i=$((i + 1))
        [[ ${args[i]} == */mkspecs/* ]] || flags+=(-isystem "${args[i]}")
        ;;
      -o | -c) i=$((i + 1)) ;;
      -Winvalid-pch) ;;
      -D* | -I* | -std=* | -W*) flags+=("${args[i]}") ;;
    esac
  done
  printf '%s\n' "${flags[@]}" >"$out"
}

# Files with the same flags (apart from the program's own definitions, which no Qt header reads,
# and the include folders of generated files in the build tree) share one precompiled header:
# the Qt headers those files include, compiled once. A header that does not fit its file would be
# a warning (-Winvalid-pch), so a fault here cannot hide.
mkdir -p "$work/flags" "$work/pch"
declare -A group_of
for index in "${!sources[@]}"; do
  write_flags "${commands[index]}" "$work/flags/$index"
  group=$(grep -v -e '^-DAMBREL_' -e "^-I$root/$build/" "$work/flags/$index" | sha1sum | cut -c1-12)
  group_of[$index]=$group
  [ -f "$work/pch/$group.flags" ] || grep -v '^-DAMBREL_' "$work/flags/$index" >"$work/pch/$group.flags"
  grep -hE '^#include <Q[A-Za-z]+>' "${sources[index]}" >>"$work/pch/$group.h" || true
  echo >>"$work/pch/$group.count"
done
parallel=${JOBS:-$(nproc)}
for header in "$work"/pch/*.h; do
  # For one or two files a precompiled header costs what it saves.
  (($(wc -l <"${header%.h}.count") >= 3)) || continue
  sort -u "$header" -o "$header"
  while (($(jobs -rp | wc -l) >= parallel)); do wait -n || true; done
  (
    mapfile -t flags <"${header%.h}.flags"
    "$compiler" "${flags[@]}" -x c++-header "$header" -o "$header.gch" >"$header.log" 2>&1 || rm -f "$header.gch"
  ) &
done
wait

check_one() {
  local index=$1 source=${sources[$1]} log header
  local -a flags
  mapfile -t flags <"$work/flags/$index"
  header=$work/pch/${group_of[$index]}.h
  [ -f "$header.gch" ] && flags+=(-Winvalid-pch -include "$header")
  # A unity batch is not a main file to the compiler, which takes the anonymous namespaces of
  # its files for those of headers.
  [[ $source == */Unity/* ]] && flags+=(-Wno-subobject-linkage)
  log=$(log_of "$source")
  if ! "$compiler" -fsyntax-only "${flags[@]}" "$source" >"$log" 2>&1 || [ -s "$log" ]; then
    echo "$source" >>"$work/failed"
  fi
}

for index in "${!sources[@]}"; do
  while (($(jobs -rp | wc -l) >= parallel)); do wait -n || true; done
  check_one "$index" &
done
wait

if [ -s "$work/failed" ]; then
  while read -r source; do
    echo "== $source"
    cat "$(log_of "$source")"
  done < <(LC_ALL=C sort "$work/failed")
  echo "Windows check failed in: $(LC_ALL=C sort "$work/failed" | tr '\n' ' ')" >&2
  exit 1
fi
precompiled=$(find "$work/pch" -name '*.gch' | wc -l)
groups=$(find "$work/pch" -name '*.count' | wc -l)
files=0
for source in "${sources[@]}"; do
  case $source in
    */Unity/*) files=$((files + $(grep -c '^#include' "$source"))) ;;
    *) files=$((files + 1)) ;;
  esac
done
echo "Windows check: $files files in ${#sources[@]} compiles type-checked with $compiler ($precompiled precompiled headers for $groups groups of files with the same flags), no errors or warnings."
