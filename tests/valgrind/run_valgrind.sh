#!/usr/bin/env bash
# Runs the unit tests, the end-to-end tests, the interface test and the
# library reload test of a build under valgrind's memcheck, several at once.
#
#   tests/valgrind/run_valgrind.sh BUILD_DIR
#
# A program fails on any memory error, on a definite or indirect leak, or on
# a failing test. Memory still reachable at exit (Qt's and GoogleTest's own
# statics) is not a leak. harness.supp beside this script holds the only
# suppressions the runs need, with their reason; none covers the driver.
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

programs=()
for source in "$source_dir"/tests/unit/*_test.cpp "$source_dir"/tests/e2e/*_test.cpp; do
    name=$(basename "$source" .cpp)
    # memcheck puts its own operator new in place of the one this test
    # replaces to fail allocations on demand, so the test cannot run here;
    # the plain and sanitizer runs cover it.
    [ "$name" = reply_store_failure_test ] && continue
    programs+=("$build/tests/$name")
done
programs+=("$build/tests/orvex_interface_tests" "$build/tests/stress/library_reload_test")
for program in "${programs[@]}"; do
    if [ ! -x "$program" ]; then
        echo "missing test program $program (build $build first)" >&2
        exit 2
    fi
done

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

run_one() {
    local program=$1 log
    log="$logs/$(basename "$program").log"
    if valgrind --tool=memcheck --error-exitcode=97 --leak-check=full \
        --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \
        --num-callers=40 --suppressions="$here/harness.supp" \
        "$program" --gtest_brief=1 >"$log" 2>&1; then
        echo "ok   $(basename "$program")"
    else
        echo "FAIL $(basename "$program")"
        cat "$log"
        return 1
    fi
}
export -f run_one
export logs here

printf '%s\n' "${programs[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$1"' _ {}
