#!/usr/bin/env bash
# Keeps docs/ARCHITECTURE.md true to the code: every name it gives in backticks, and every file
# it links to, must still exist. Prints each one that does not, with its line, and fails.
#
#   bash tests/check_architecture_names.sh [top of the repository] [document]
#
# What is checked (text inside ``` blocks is not):
# - `text` that is a path: only letters, digits and "_" "." "-" "/" "*", and either holding a "/"
#   or ending in .h .cpp .sh .py .txt .md .cmake .supp. With a "/" it must exist relative to the
#   top ("*" may stand for part of a name); a bare file name must exist in some folder of the
#   code (below).
# - `text` that is a code name: identifiers, or identifiers joined by "::", with an optional "()"
#   after them, holding a "_" or "::" or starting with a capital letter and having a small one
#   (ConvertJob, Prompter, QImage). Every part must occur as a whole word in one and the same
#   file of the code: `image_decoding::decode` needs a file with both words,
#   `test_convert_image::bad_input` the test program with that function.
# - a relative link target "](path)": it must exist relative to the document's folder.
# The code is every text file under src/, tests/ (not tests/data/), fuzz/, bench/, scripts/,
# cmake/ and the top CMakeLists.txt. Anything else in backticks is skipped: text with a space
# (a command), with "=" or "<" (an option, a placeholder), a lower-case word without "_" (`main`,
# `png`), a file name with another extension (`photo_1.png`).
set -euo pipefail

top=${1:-"$(dirname "$0")/.."}
top=$(cd "$top" && pwd)
document=${2:-"$top/docs/ARCHITECTURE.md"}
[[ -f $document ]] || { echo "no document at $document"; exit 1; }
document_dir=$(cd "$(dirname "$document")" && pwd)
document=$document_dir/$(basename "$document")
cd "$top"

code=(src tests fuzz bench scripts cmake CMakeLists.txt)
# "file<TAB>word" for every word of the code, once: the names are looked up in this.
index=$(mktemp)
trap 'rm -f "$index"' EXIT
grep -rIoHw --exclude-dir=data -E '[A-Za-z_][A-Za-z0-9_]*' -- "${code[@]}" | sed 's/:/\t/' | sort -u >"$index"

identifier='^[A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_][A-Za-z0-9_]*)*(\(\))?$'
path_pattern='^[A-Za-z0-9_.*/-]+$'
source_file='\.(h|cpp|sh|py|txt|md|cmake|supp)$'

# "line<TAB>kind<TAB>text" for every code span and relative link outside fenced blocks.
spans=$(awk '
  /^```/ { fenced = !fenced; next }
  fenced { next }
  {
    line = $0
    while (match(line, /`[^`]+`/)) {
      printf "%d\tcode\t%s\n", NR, substr(line, RSTART + 1, RLENGTH - 2)
      line = substr(line, RSTART + RLENGTH)
    }
    line = $0
    while (match(line, /\]\([^)]+\)/)) {
      printf "%d\tlink\t%s\n", NR, substr(line, RSTART + 2, RLENGTH - 3)
      line = substr(line, RSTART + RLENGTH)
    }
  }' "$document")

missing=0
checked=0
names=""
declare -A seen
while IFS=$'\t' read -r line kind text; do
  [[ -n ${seen[$kind$text]:-} ]] && continue
  seen[$kind$text]=1
  problem=""
  if [[ $kind == link ]]; then
    target=${text%%#*}
    [[ -z $target || $target =~ ^[a-z]+: ]] && continue
    checked=$((checked + 1))
    [[ -e $document_dir/$target ]] || problem="links to $target, which does not exist"
  elif [[ $text =~ $path_pattern && ( $text == */* || $text =~ $source_file ) ]]; then
    checked=$((checked + 1))
    if [[ $text == */* ]]; then
      shopt -s nullglob
      # shellcheck disable=SC2206  # globbing wanted; the path pattern allows no spaces
      matches=($text)  # the path itself, or what its "*" stands for
      shopt -u nullglob
      ((${#matches[@]} > 0)) && [[ -e ${matches[0]} ]] || problem="names the path $text, which does not exist"
    elif [[ -z $(find "${code[@]}" -name "$text" -print -quit 2>/dev/null) ]]; then
      problem="names the file $text, which is in no folder of the code"
    fi
  elif [[ $text =~ $identifier && ( $text == *_* || $text == *::* || $text =~ ^[A-Z].*[a-z] ) ]]; then
    checked=$((checked + 1))
    names+="$line"$'\t'"${text%"()"}"$'\n'  # looked up all at once below
  fi
  if [[ -n $problem ]]; then
    echo "${document#"$top"/}:$line: $problem"
    missing=$((missing + 1))
  fi
done <<<"$spans"

# A code name is there when one file holds every part of it as a word.
gone=$(printf '%s' "$names" | awk -F'\t' '
  NR == FNR { files[$2] = files[$2] SUBSEP $1; next }
  {
    wanted = split($2, part, "::")
    n = split(substr(files[part[1]], 2), candidates, SUBSEP)
    for (c = 1; c <= n; ++c) {
      all = 1
      for (i = 2; i <= wanted && all; ++i)
        all = index(files[part[i]] SUBSEP, SUBSEP candidates[c] SUBSEP) > 0
      if (all) next
    }
    printf "%s:%d: names %s, which no file of the code holds\n", document, $1, $2
  }' document="${document#"$top"/}" "$index" -)
if [[ -n $gone ]]; then
  echo "$gone"
  missing=$((missing + $(wc -l <<<"$gone")))
fi

if ((missing > 0)); then
  echo "$missing of $checked names are gone from the code: change the document with the code."
  exit 1
fi
echo "all $checked names in ${document#"$top"/} exist in the code."
