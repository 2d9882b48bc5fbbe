#!/usr/bin/env bash
# Installs the dependencies, builds, and runs the main job on its embedded default: the demo host
# program against an emulated compact instrument (no hardware needed).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# Only the demo and what it links: no test program is built first.
cmake --preset dev >/dev/null
cmake --build --preset dev --target oxv_demo -j "$(nproc)"
cd build/dev && ./examples/oxv_demo
