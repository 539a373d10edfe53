#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The tree of the "plain" preset (build/), which the test command uses too; only the program is built.
cmake --preset plain >/dev/null
cmake --build --preset plain --target ambrel
exec build/ambrel
