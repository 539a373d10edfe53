#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: once in a plain build, once with
# AddressSanitizer and UndefinedBehaviorSanitizer. Then runs each fuzz target briefly and
# type-checks the sources as the Windows build compiles them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs")

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DAMBREL_SANITIZE=ON -DAMBREL_BUILD_BENCH=OFF >/dev/null
cmake --build build-sanitize -j"$jobs"
(cd build-sanitize && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs")

# A short run of every fuzz target (the long runs are done by hand: see README.md).
FUZZ_SEED=1 bash scripts/fuzz.sh 12

bash scripts/check-windows.sh
