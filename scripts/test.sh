#!/usr/bin/env bash
# Installs, builds and runs every test suite. Usage: scripts/test.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

scripts/setup.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)"
# GUI tests need a display; give them a virtual one when there is none.
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s '-screen 0 1024x768x24' ctest --test-dir "$build" --output-on-failure -j 2
fi
ctest --test-dir "$build" --output-on-failure -j 2
