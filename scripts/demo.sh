#!/usr/bin/env bash
# The main job: installs, builds, and runs the updater on a sample command line.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
echo "== updater with no arguments (usage text, exit status 1) =="
build/bin/updater || echo "exit status $?"
echo "== updater with a sample command line =="
build/bin/updater --product-sku sample -- /bin/echo "relaunched" ; echo "exit status $?"
