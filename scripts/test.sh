#!/usr/bin/env bash
# Installs the dependencies, builds the given preset (default: ci) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-ci}
scripts/install-deps.sh
scripts/build.sh "$preset"
ctest --preset "$preset" -j "$(nproc)" --timeout 600
