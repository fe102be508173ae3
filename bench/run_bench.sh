#!/usr/bin/env bash
# The benchmark table of ./run bench, from one run:
#   bench/run_bench.sh BUILD_DIR [README]   (./run bench passes build/release bench/README.md)
# Runs every Google Benchmark program of the build (the driver alone, reply
# bytes in memory) into JSON files, then orvex-bench-report, which measures the
# line rows and the scan rows itself and prints one table of ratios with the
# raw figures under it. With README, the same text goes there too, after the
# method of bench/method.md: the published figures are always those of a run.
set -euo pipefail

build=${1:-build/release}
readme=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
bench_dir="$build/bench"
rounds=${ORVEX_BENCH_ROUNDS:-5}
seconds=${ORVEX_BENCH_SECONDS:-0.4}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

json_args=()
for program in "$bench_dir"/*_bench; do
    [ -x "$program" ] || continue
    name=$(basename "$program")
    "$program" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
        --benchmark_out="$work/$name.json" --benchmark_out_format=json >"$work/$name.txt" 2>&1 || {
        cat "$work/$name.txt" >&2
        echo "run_bench.sh: $name failed" >&2
        exit 1
    }
    json_args+=(--benchmark-json "$work/$name.json")
done

cpu_model=$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')
table() {
    echo "Orvex benchmark table: ./run bench, $(date -u '+%Y-%m-%d %H:%M UTC')"
    echo
    echo "Machine: $(nproc) cores, ${cpu_model:-unknown CPU}, $(uname -sr)."
    echo "Line rows: $rounds rounds of ${seconds} s per client and exchange, medians; clients take turns on one pty."
    echo
    "$bench_dir/orvex-bench-report" "${json_args[@]}" --rounds "$rounds" --seconds "$seconds"
}

status=0
table >"$work/table.md" || status=$?
cat "$work/table.md"
if [ -n "$readme" ]; then
    {
        echo "# Benchmarks"
        echo
        echo "<!-- Written by ./run bench (bench/run_bench.sh): edit bench/method.md, not this file. -->"
        echo
        cat "$here/method.md"
        echo
        echo "## The last run"
        echo
        cat "$work/table.md"
    } >"$readme"
    echo "run_bench.sh: wrote $readme" >&2
fi
exit "$status"
