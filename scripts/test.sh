#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: once in a plain build, once with
# AddressSanitizer and UndefinedBehaviorSanitizer. Then runs each fuzz target briefly and
# type-checks the sources as the Windows build compiles them. Prints the time of each step.
set -euo pipefail
cd "$(dirname "$0")/.."
steps=()
step() {
  local name=$1 start=$SECONDS
  shift
  echo "== $name"
  "$@"
  steps+=("$(printf '%-40s %4d s' "$name" $((SECONDS - start)))")
}
windows_check=
report() {
  local status=$?
  [ -n "$windows_check" ] && kill "$windows_check" 2>/dev/null
  ((${#steps[@]})) && printf '%s\n' "Time of each step:" "${steps[@]/#/  }" "  all: $SECONDS s"
  exit $status
}
trap report EXIT

step "Installing what is missing" bash scripts/install-deps.sh
step "Plain build" bash -c 'cmake --preset plain >/dev/null && cmake --build --preset plain'

# The Windows check builds nothing: it runs beside the test steps at the lowest priority, on
# what the tests and the sanitizer build leave of the processors, and reports at the end.
windows_log=$(mktemp)
windows_start=$SECONDS
nice -n 19 bash scripts/check-windows.sh >"$windows_log" 2>&1 &
windows_check=$!
finish_windows_check() {
  local status=0
  wait "$windows_check" || status=$?
  windows_check=
  cat "$windows_log"
  rm -f "$windows_log"
  echo "(the check ran for $((SECONDS - windows_start)) s beside the steps before)"
  return $status
}

step "Plain tests" ctest --preset plain -j"$(nproc)"
# The sanitizer tree is built with clang, and builds the fuzz targets on the same libraries.
step "Sanitizer build" bash -c 'cmake --preset sanitize >/dev/null && cmake --build --preset sanitize'
step "Sanitizer tests" ctest --preset sanitize -j"$(nproc)"
# A short run of every fuzz target with a fixed seed (the long runs are done by hand: see
# README.md).
step "Fuzz targets, 12 s each" env FUZZ_SEED=1 FUZZ_BUILD=build-sanitize bash scripts/fuzz.sh 12
step "Windows check (what was left of it)" finish_windows_check
