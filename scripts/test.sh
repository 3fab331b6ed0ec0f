#!/usr/bin/env bash
# Installs, builds and runs every test suite, in three builds one after the other, each in a
# folder of its own:
#   default  RelWithDebInfo                                  build/ (or the folder given)
#   asan     AddressSanitizer + UndefinedBehaviorSanitizer   build-asan/
#   tsan     ThreadSanitizer                                 build-tsan/
# The sanitizer runs take their options and suppressions from their CTest presets
# (CMakePresets.json, cmake/*.supp): any report fails the test that made it, in the test
# process or in a program it runs (ASan and UBSan abort, so that a report cannot pass for the
# updater's own exit status 1; TSan ends the process with status 66). Every build runs even
# when an earlier one failed; the script fails when any did.
#
# Usage: scripts/test.sh [build-dir]
#   VELORAN_TEST_BUILDS  which builds to run (default "default asan tsan"), e.g.
#                        VELORAN_TEST_BUILDS=default scripts/test.sh for the quick run
#   VELORAN_TEST_JOBS    parallel build jobs (default: the number of cores)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
read -r -a builds <<<"${VELORAN_TEST_BUILDS:-default asan tsan}"
jobs=${VELORAN_TEST_JOBS:-$(nproc)}

scripts/setup.sh

# A developer's compiler cache, when there is one (CI has none).
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# GUI tests need a display; give them a virtual one when there is none.
display=()
if [ -z "${DISPLAY:-}" ]; then
    display=(xvfb-run -a -s '-screen 0 1024x768x24')
fi

run_build() {
    local name=$1
    if [ "$name" = default ]; then
        cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" &&
            cmake --build "$build" -j "$jobs" &&
            "${display[@]}" ctest --test-dir "$build" --output-on-failure -j 2
    else
        cmake --preset "$name" "${launcher[@]}" &&
            cmake --build --preset "$name" -j "$jobs" &&
            "${display[@]}" ctest --preset "$name" -j 2
    fi
}

failed=()
summary=()
for name in "${builds[@]}"; do
    case "$name" in
        default | asan | tsan) ;;
        *) echo "test: unknown build '$name' (default, asan or tsan)" >&2; exit 2 ;;
    esac
    echo "== test: $name build"
    start=$(date +%s)
    status=passed
    run_build "$name" || status=FAILED
    summary+=("$(printf '%-8s %-7s %5d s' "$name" "$status" $(( $(date +%s) - start )))")
    [ "$status" = passed ] || failed+=("$name")
done

echo
echo "test summary:"
printf '  %s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
    echo "test: FAILED in the ${failed[*]} build(s)"
    exit 1
fi
