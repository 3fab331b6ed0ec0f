#!/usr/bin/env bash
# Builds the libFuzzer targets (clang 14, ASan + UBSan; the "fuzz" preset, in build-fuzz/)
# and runs each for a bounded time from the committed seeds in fuzz/seeds/<target>/, with
# the words of fuzz/dictionaries/<target>.dict when there is one. The inputs of earlier
# findings, fuzz/regressions/<target>/, are run once first. Fails when a target crashes,
# leaks, trips a sanitizer or a check of its own; the input that did it is left in
# build-fuzz/artifacts/<target>/.
#
# Usage: scripts/fuzz.sh [TARGET ...]      (default: every target)
#   FUZZ_SECONDS   time per target (default 60)
#   FUZZ_JOBS      parallel build jobs (default 2)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-2}
build=build-fuzz

# clang and its run-time libraries (libFuzzer, sanitizers) are needed only here.
missing=()
for p in clang-14 libclang-rt-14-dev; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    echo "fuzz: installing ${missing[*]}"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
scripts/setup.sh

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake --preset fuzz "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$jobs" --target fuzzers

if [ $# -gt 0 ]; then
    targets=("$@")
else
    mapfile -t targets < "$build/fuzzers.txt"
fi

# A sanitizer finding ends the run with a report and a non-zero status.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

failed=()
summary=()
for target in "${targets[@]}"; do
    [ -n "$target" ] || continue
    binary="$build/bin/$target"
    if [ ! -x "$binary" ]; then
        echo "fuzz: no target $target" >&2
        exit 2
    fi
    corpus="$build/corpus/$target"
    artifacts="$build/artifacts/$target"
    log="$build/logs/$target.log"
    mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
    : > "$log"

    regressions=()
    if [ -d "fuzz/regressions/$target" ]; then
        mapfile -t regressions < <(find "fuzz/regressions/$target" -type f | sort)
    fi
    if [ ${#regressions[@]} -gt 0 ]; then
        echo "== $target: ${#regressions[@]} regression inputs"
        if ! "$binary" -artifact_prefix="$artifacts/" "${regressions[@]}" >>"$log" 2>&1; then
            tail -n 40 "$log"
            failed+=("$target (regression)")
            continue
        fi
    fi

    options=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1
             -artifact_prefix="$artifacts/")
    if [ -f "fuzz/dictionaries/$target.dict" ]; then
        options+=(-dict="fuzz/dictionaries/$target.dict")
    fi
    echo "== $target: ${seconds} s from fuzz/seeds/$target"
    start=$(date +%s)
    status=0
    # New inputs go to the first folder (build-fuzz/corpus); the seeds are only read.
    "$binary" "${options[@]}" "$corpus" "fuzz/seeds/$target" >>"$log" 2>&1 || status=$?
    elapsed=$(( $(date +%s) - start ))
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true)
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$done_line")
    features=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$done_line")
    units=$(find "$corpus" -type f | wc -l)
    summary+=("$(printf '%-28s %4ss  execs %-10s cov %-6s ft %-6s corpus %s' \
        "$target" "$elapsed" "${execs:-?}" "${cov:-?}" "${features:-?}" "$units")")
    if [ "$status" -ne 0 ]; then
        tail -n 60 "$log"
        failed+=("$target")
    fi
done

echo
echo "fuzz summary (log files in $build/logs/):"
printf '  %s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz: FAILED: ${failed[*]} (inputs in $build/artifacts/)"
    exit 1
fi
echo "fuzz: all targets ran clean"
