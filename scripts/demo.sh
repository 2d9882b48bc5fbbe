#!/usr/bin/env bash
# Installs the dependencies, builds, and runs the main job on its embedded default: the demo host
# program against an emulated compact instrument (no hardware needed).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh dev
cd build/dev && ./examples/oxv_demo
