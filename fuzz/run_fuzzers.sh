#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a bounded time, all in
# parallel, starting from the committed seeds; or folds what earlier runs
# found into the committed seeds.
#
#   fuzz/run_fuzzers.sh BUILD_DIR [SECONDS]    (default 60 seconds per target;
#                                             FUZZ_JOBS targets at once, default one per core)
#   fuzz/run_fuzzers.sh BUILD_DIR --merge      (new entries into fuzz/corpus/)
#
# New inputs go to BUILD_DIR/fuzz/new-corpus/TARGET/, which is kept from run
# to run, so the committed seeds stay small until a merge keeps the entries
# that add coverage. At the end each target's executions, executions per
# second, coverage and corpus growth are printed. Fails when any target
# crashes, times out, exceeds its memory limit, reports a sanitizer finding
# or a broken invariant; the input that did it is kept in
# BUILD_DIR/fuzz/artifacts/ and the target's log is printed.
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR [SECONDS | --merge]}
shift
merge=0
seconds=60
for argument in "$@"; do
    case "$argument" in
    --merge) merge=1 ;;
    *) seconds=$argument ;;
    esac
done
here=$(cd "$(dirname "$0")" && pwd)
artifacts="$build/fuzz/artifacts"
found="$build/fuzz/new-corpus"
mkdir -p "$artifacts" "$found"
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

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

count() { find "$1" -maxdepth 1 -type f 2>/dev/null | wc -l; }

if [ "$merge" -eq 1 ]; then
    for t in "${targets[@]}"; do
        name=$(basename "$t")
        mkdir -p "$found/$name"
        before=$(count "$here/corpus/$name")
        "$t" -merge=1 "$here/corpus/$name" "$found/$name" >"$logs/$name.log" 2>&1 || {
            echo "FAIL $name: merge"
            cat "$logs/$name.log"
            exit 1
        }
        echo "$name: $before -> $(count "$here/corpus/$name") committed seeds"
    done
    exit 0
fi

# At most FUZZ_JOBS targets at once (default: one per core), each in one
# process; the exit status of each is kept beside its log.
parallel=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}
for t in "${targets[@]}"; do
    name=$(basename "$t")
    mkdir -p "$found/$name"
    while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do
        wait -n || true
    done
    (
        status=0
        "$t" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -print_final_stats=1 \
            -artifact_prefix="$artifacts/$name-" "$found/$name" "$here/corpus/$name" \
            >"$logs/$name.log" 2>&1 || status=$?
        echo "$status" >"$logs/$name.rc"
    ) &
done
wait

failed=0
summary=()
for t in "${targets[@]}"; do
    name=$(basename "$t")
    log="$logs/$name.log"
    status=$(cat "$logs/$name.rc" 2>/dev/null || echo 1)
    if [ "$status" -ne 0 ] \
        || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|broken invariant' "$log"; then
        echo "FAIL $name (exit $status)"
        cat "$log"
        failed=1
        continue
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    # The first line of the run proper gives the corpus the seeds made; the
    # last status line what the run ended with.
    start=$(grep -m1 -E '^#[0-9]+[[:space:]]+INITED' "$log" || true)
    end=$(grep -E '^#[0-9]+[[:space:]]+(DONE|pulse|NEW|REDUCE|INITED)' "$log" | tail -n1 || true)
    field() { sed -n "s/.* $1: \([0-9]*\).*/\1/p" <<<"$2"; }
    summary+=("$(printf '%-26s %10s %8s %6s -> %-6s %6s -> %-6s %s' "$name" "${runs:-?}" \
        "${rate:-?}" "$(field cov "$start")" "$(field cov "$end")" \
        "$(field corp "$start")" "$(field corp "$end")" "$found/$name")")
done
# The table is kept beside the build as well (one file per run, the latest
# also as summary.txt), so the executions of each target stay on record.
if [ ${#summary[@]} -gt 0 ]; then
    record="$build/fuzz/runs/$(date -u +%Y%m%dT%H%M%SZ)-${seconds}s.txt"
    mkdir -p "$(dirname "$record")"
    {
        printf '%-26s %10s %8s %16s %16s %s\n' target executions exec/s coverage corpus "new entries in"
        printf '%s\n' "${summary[@]}"
    } | tee "$record"
    cp "$record" "$build/fuzz/summary.txt"
    echo "recorded in $record"
fi
exit $failed
