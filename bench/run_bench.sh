#!/usr/bin/env bash
# The benchmark table of ./run bench, from one run:
#   bench/run_bench.sh BUILD_DIR      (./run bench passes build/release)
# Runs every Google Benchmark program of the build (the driver alone, reply
# bytes in memory) into JSON files, then orvex-bench-report, which measures the
# line rows and the scan rows itself and prints one table of ratios with the
# raw figures under it.
set -euo pipefail

build=${1:-build/release}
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
echo "Orvex benchmark table: ./run bench, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "Machine: $(nproc) cores, ${cpu_model:-unknown CPU}, $(uname -sr)"
echo "Line rows: $rounds rounds of ${seconds} s per client and exchange, medians; clients take turns on one pty"
echo
"$bench_dir/orvex-bench-report" "${json_args[@]}" --rounds "$rounds" --seconds "$seconds"
