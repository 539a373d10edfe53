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
  steps+=("$(printf '%-34s %4d s' "$name" $((SECONDS - start)))")
}
report() {
  local status=$?
  ((${#steps[@]})) && printf '%s\n' "Time of each step:" "${steps[@]/#/  }"
  exit $status
}
trap report EXIT

step "Installing what is missing" bash scripts/install-deps.sh
step "Plain build" bash -c 'cmake --preset plain >/dev/null && cmake --build --preset plain'
step "Plain tests" ctest --preset plain -j"$(nproc)"
# The sanitizer tree is built with clang, and builds the fuzz targets on the same libraries.
step "Sanitizer build" bash -c 'cmake --preset sanitize >/dev/null && cmake --build --preset sanitize'
step "Sanitizer tests" ctest --preset sanitize -j"$(nproc)"
# A short run of every fuzz target with a fixed seed (the long runs are done by hand: see
# README.md).
step "Fuzz targets, 12 s each" env FUZZ_SEED=1 FUZZ_BUILD=build-sanitize bash scripts/fuzz.sh 12
step "Windows check" bash scripts/check-windows.sh
