#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given time:
#   bash scripts/fuzz.sh SECONDS [TARGET...]
# Each target's corpus grows in build-fuzz/corpus/<target>, starting from the inputs kept in
# tests/data/fuzz/<target>; what makes a target fail lands in build-fuzz/crashes/<target>/ and
# the script exits non-zero. Copy such an input into tests/data/fuzz/<target>/ once understood.
# A target stops at its first crash; with FUZZ_KEEP_GOING=1 it runs in libFuzzer's fork mode,
# collects every crash and goes on, so that one known finding does not end a long run.
# FUZZ_SEED fixes libFuzzer's seed: the short run of the test command tries the same inputs on
# every machine, so that it checks the code and not its luck; long runs leave it unset.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: bash scripts/fuzz.sh SECONDS [TARGET...]}
shift
targets=("$@")
((${#targets[@]})) || targets=(fuzz_decode fuzz_image_writers fuzz_metadata fuzz_rename_rules)

# The targets come from the optimised tree of the "fuzz" preset, or from the tree FUZZ_BUILD
# names, configured already (the test command uses its sanitizer tree, which builds them too).
build=${FUZZ_BUILD:-build-fuzz}
[ -n "${FUZZ_BUILD:-}" ] || cmake --preset fuzz >/dev/null
cmake --build "$build" --target "${targets[@]}"

# Inputs large enough for the structures each target builds, small enough to stay fast.
max_len() {
  case $1 in
    fuzz_decode) echo 32768 ;;         # small images of every format
    fuzz_image_writers) echo 40000 ;;  # 64 x 64 pixels at 8 bytes, a palette, a profile
    fuzz_metadata) echo 32768 ;;       # EXIF, IPTC and XMP blocks
    fuzz_rename_rules) echo 2048 ;;    # a few dozen names
    *) echo 4096 ;;
  esac
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
keep_going=()
[ "${FUZZ_KEEP_GOING:-0}" = 1 ] && keep_going=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
seed=()
[ -n "${FUZZ_SEED:-}" ] && seed=(-seed="$FUZZ_SEED")
# Runs one target; its report goes to build-fuzz/logs/<target>.report, and the file
# <target>.failed appears beside it when it found something.
run_one() {
  local target=$1 corpus=build-fuzz/corpus/$1 crashes=build-fuzz/crashes/$1 before status=0
  local log=build-fuzz/logs/$target.log report=build-fuzz/logs/$target.report
  mkdir -p "$corpus" "$crashes"
  rm -f "build-fuzz/logs/$target.failed"
  before=$(find "$crashes" -type f | wc -l)
  echo "== $target for $seconds s" >"$report"
  # New inputs go into the first folder; the kept ones are only read.
  "$build/fuzz/$target" "$corpus" "tests/data/fuzz/$target" -max_total_time="$seconds" \
    -max_len="$(max_len "$target")" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$crashes/" "${seed[@]}" "${keep_going[@]}" >"$log" 2>&1 || status=$?
  if ((status != 0 || $(find "$crashes" -type f | wc -l) > before)); then
    touch "build-fuzz/logs/$target.failed"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|fuzz:|artifact_prefix|Test unit written|.*runtime error)' \
      "$log" | sort | uniq -c | head -20 >>"$report" || true
  fi
  # Executions: the final statistics, or in fork mode the last progress line.
  grep -E '^stat::number_of_executed_units' "$log" >>"$report" \
    || grep -E '^#[0-9]+' "$log" | tail -1 >>"$report" || true
}

# The targets run side by side, as many at once as there are cores (FUZZ_JOBS); each is one
# process on one core. Their reports come in the order of the list.
mkdir -p build-fuzz/logs
parallel=${FUZZ_JOBS:-$(nproc)}
for target in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= parallel)); do wait -n || true; done
  run_one "$target" &
done
wait
failed=()
for target in "${targets[@]}"; do
  cat "build-fuzz/logs/$target.report"
  [ -f "build-fuzz/logs/$target.failed" ] && failed+=("$target")
done
if ((${#failed[@]})); then
  echo "Failed: ${failed[*]} (inputs in build-fuzz/crashes/, output in build-fuzz/logs/)" >&2
  exit 1
fi
