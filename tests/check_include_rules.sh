#!/usr/bin/env bash
# Keeps the layers of the code map in docs/ARCHITECTURE.md: fails, naming file and line, when an
# #include crosses one of the rules below.
#
#   bash tests/check_include_rules.sh [top of the repository]
#   bash tests/check_include_rules.sh --self-test
#
# A rule is: the folders it covers (paths from the top, with the folders it leaves out), what
# their files must not include (an extended regular expression matched against the text between
# the quotes or angle brackets), and the rule's words as the map states them. --self-test plants
# a violation of every rule in a copy of the tree's layout and checks that each is caught.
set -euo pipefail

# Folders of the core library: Qt Core and Gui, never widgets.
CORE="src/common src/file_list src/renaming src/converting src/image_metadata"
CORE_EXCEPT="src/file_list/gui src/renaming/gui src/converting/gui"
# System headers for files, links, locks and folders (not those of terminals and processes).
FILE_SYSTEM_HEADERS='^(sys/stat\.h|sys/file\.h|fcntl\.h|dirent\.h|windows\.h|fileapi\.h)$'

# folders | left out | forbidden include | the rule
RULES=(
  "$CORE|$CORE_EXCEPT|^(Qt?Widgets/.*|Q(Widget|Dialog|MainWindow|Application|Abstract(Button|ItemView)|PushButton|Label|LineEdit|ComboBox|CheckBox|Menu|MessageBox|FileDialog|ListView|TabWidget|Layout|BoxLayout|VBoxLayout|HBoxLayout|GridLayout|ProgressBar|Style|ToolTip|Accessible(Widget)?|ScrollArea|SpinBox|Frame))$|^(ui|app|look)/|/gui/|The core never includes widgets."
  "src/renaming||^converting/|Renaming does not include converting."
  "src/converting||^renaming/|Converting does not include renaming."
  "src/common||^(file_list|renaming|converting|image_metadata|ui|app|look|cli)/|src/common/ includes nothing outside itself."
  "src/image_metadata||^(file_list|renaming|converting|ui|app|look|cli)/|The metadata readers include only src/common/."
  "src/file_list|src/file_list/gui|^(renaming|converting)/|The file list knows nothing of renaming or converting."
  "src/file_list/gui||^(ui|app|renaming|converting)/|The list's widgets do not include the tabs' shared parts or the tabs."
  "src/look||^(ui|app|file_list|renaming|converting)/|The look includes none of the program's other parts."
  "src/ui||^(renaming|converting)/|The tabs' shared parts know nothing of renaming or converting."
  "src fuzz|src/common/platform_posix.cpp src/common/platform_windows.cpp src/common/platform.h src/common/freedesktop_trash.cpp|$FILE_SYSTEM_HEADERS|Only common/platform* (and the Linux trash, which is one system's by nature) includes system headers for files."
)

# Prints "file:line: include" for every include of the files under the folders (minus those left
# out) that matches the pattern.
violations() {
  local folders=$1 left_out=$2 pattern=$3 folder item
  local -a files=()
  for folder in $folders; do
    [ -e "$folder" ] || continue
    while IFS= read -r file; do
      for item in $left_out; do
        [[ $file == "$item" || $file == "$item"/* ]] && continue 2
      done
      files+=("$file")
    done < <(find "$folder" -type f \( -name '*.cpp' -o -name '*.h' \) | LC_ALL=C sort)
  done
  ((${#files[@]})) || return 0
  grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"][^>"]*[>"]' "${files[@]}" \
    | PATTERN=$pattern awk '{
        file_and_line = $0
        sub(/:[[:space:]]*#.*$/, "", file_and_line)
        target = $0
        sub(/^[^#]*#[[:space:]]*include[[:space:]]*[<"]/, "", target)
        sub(/[>"].*$/, "", target)
        if (target ~ ENVIRON["PATTERN"])
          print file_and_line ": " target
      }' || true
}

check() {
  local failed=0 rule folders left_out pattern words found
  for rule in "${RULES[@]}"; do
    IFS='|' read -r folders left_out pattern_and_words <<<"$rule"
    words=${rule##*|}
    pattern=${rule#*|*|}
    pattern=${pattern%|*}
    found=$(violations "$folders" "$left_out" "$pattern")
    if [ -n "$found" ]; then
      echo "$words"
      echo "$found" | sed 's/^/  /'
      failed=1
    fi
  done
  return $failed
}

self_test() {
  local work
  work=$(mktemp -d)
  trap 'rm -rf "$work"' RETURN
  mkdir -p "$work"/src/{common,file_list/gui,renaming,converting,image_metadata,ui,look,cli}
  echo '#include <QWidget>' >"$work/src/converting/a.cpp"
  echo '#include "converting/formats.h"' >"$work/src/renaming/b.cpp"
  echo '#include "renaming/rename_rules.h"' >"$work/src/converting/c.h"
  echo '#include "file_list/file_list.h"' >"$work/src/common/d.h"
  echo '#include "converting/heif_coding.h"' >"$work/src/image_metadata/e.cpp"
  echo '#include "renaming/rename_run.h"' >"$work/src/file_list/f.cpp"
  echo '#include "ui/progress_row.h"' >"$work/src/file_list/gui/g.cpp"
  echo '#include "ui/style.h"' >"$work/src/look/h.cpp"
  echo '#include "converting/gui/converting_tab.h"' >"$work/src/ui/i.cpp"
  echo '  #  include <sys/stat.h>' >"$work/src/cli/j.cpp"
  # Allowed: the same includes where the rules let them be.
  echo '#include <sys/stat.h>' >"$work/src/common/platform_posix.cpp"
  echo '#include <QWidget>' >"$work/src/file_list/gui/k.cpp"
  echo '#include "converting/formats.h"' >"$work/src/converting/l.cpp"
  local output status=0
  output=$(cd "$work" && check) || status=$?
  local expected=(a.cpp b.cpp c.h d.h e.cpp f.cpp g.cpp h.cpp i.cpp j.cpp)
  local name missing=0
  for name in "${expected[@]}"; do
    grep -q "/$name:1:" <<<"$output" || { echo "self-test: the violation in $name was not caught"; missing=1; }
  done
  for name in platform_posix.cpp k.cpp l.cpp; do
    grep -q "/$name:" <<<"$output" && { echo "self-test: $name was wrongly flagged"; missing=1; }
  done
  if ((status == 0 || missing)); then
    echo "$output"
    echo "self-test failed"
    return 1
  fi
  echo "self-test: every planted violation was caught"
}

if [ "${1:-}" = --self-test ]; then
  self_test
  exit
fi
cd "${1:-"$(dirname "$0")/.."}"
check && echo "Include rules: no include crosses a layer."
