#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a bounded time, all in
# parallel, starting from the committed seeds.
#
#   fuzz/run_fuzzers.sh BUILD_DIR [SECONDS]    (default 60 seconds per target)
#
# New inputs go to a scratch directory listed first, so the committed seeds
# stay small. Fails when any target crashes, times out, exceeds its memory
# limit, reports a sanitizer finding or a broken invariant; the input that did
# it is kept in BUILD_DIR/fuzz/artifacts/ and the target's log is printed.
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR [SECONDS]}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
artifacts="$build/fuzz/artifacts"
mkdir -p "$artifacts"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

targets=()
for t in "$build"/fuzz/*_fuzz; do
    [ -x "$t" ] && targets+=("$t")
done
if [ ${#targets[@]} -eq 0 ]; then
    echo "no fuzz targets in $build/fuzz" >&2
    exit 2
fi

# Leaks count as findings; UBSan stops at the first report.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

pids=()
for t in "${targets[@]}"; do
    name=$(basename "$t")
    mkdir -p "$scratch/$name"
    "$t" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$artifacts/$name-" "$scratch/$name" "$here/corpus/$name" \
        >"$scratch/$name.log" 2>&1 &
    pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
    name=$(basename "${targets[$i]}")
    status=0
    wait "${pids[$i]}" || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/$name.log")
    if [ "$status" -ne 0 ] \
        || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|broken invariant' \
            "$scratch/$name.log"; then
        echo "FAIL $name (exit $status)"
        cat "$scratch/$name.log"
        failed=1
    else
        echo "ok   $name: ${runs:-?} inputs in ${seconds} s"
    fi
done
exit $failed
