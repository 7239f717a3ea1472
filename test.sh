#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
#   ./test.sh          normal build, all tests
#   ./test.sh asan     AddressSanitizer + UndefinedBehaviorSanitizer build, all tests
#   ./test.sh tsan     ThreadSanitizer build, the threaded tests
#   ./test.sh fuzz     clang libFuzzer build, each fuzz target for a bounded time
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"
cd "$ORVALIS_ROOT"

mode=${1:-normal}
fuzz_seconds=${ORVALIS_FUZZ_SECONDS:-45}
case "$mode" in
normal | asan | tsan) orvalis_install_test_deps ;;
fuzz)
    # The fuzz targets need neither the test frameworks nor Node.js.
    # shellcheck disable=SC2046
    orvalis_install_packages $(orvalis_build_packages) $(orvalis_fuzz_packages)
    ;;
*)
    echo "usage: $0 [normal|asan|tsan|fuzz]" >&2
    exit 2
    ;;
esac

run_ctest() {
    local dir=$1
    shift
    # Ports 161 and 162 and raw ICMP need root; a normal user runs the tests through sudo, with
    # this PATH, so that the tests run the node checked above rather than sudo's own choice.
    local ctest=(ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" "$@")
    if [ "$(id -u)" -ne 0 ]; then
        ctest=(sudo -E env "PATH=$PATH" "${ctest[@]}")
    fi
    "${ctest[@]}"
}

case "$mode" in
normal)
    orvalis_build build -DORVALIS_BENCH=ON -DORVALIS_TESTS=ON
    run_ctest build
    ;;
asan)
    orvalis_build build-asan -DORVALIS_SANITIZE=asan -DCMAKE_BUILD_TYPE=Debug
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        LSAN_OPTIONS="suppressions=$ORVALIS_ROOT/scripts/lsan.supp" run_ctest build-asan
    ;;
tsan)
    orvalis_build build-tsan -DORVALIS_SANITIZE=tsan -DCMAKE_BUILD_TYPE=Debug
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_ctest build-tsan -L threaded
    ;;
fuzz)
    CC=clang CXX=clang++ orvalis_build build-fuzz -DORVALIS_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
    ran=0
    while IFS='|' read -r binary corpus; do
        [ -n "$binary" ] || continue
        name=$(basename "$binary")
        work=$(mktemp -d)
        if [ -n "$corpus" ] && [ -d "$corpus" ]; then cp -r "$corpus"/. "$work"/; fi
        echo "== fuzzing $name for ${fuzz_seconds}s"
        if ! "$binary" -max_total_time="$fuzz_seconds" -timeout=5 -rss_limit_mb=2048 -print_final_stats=1 \
            "$work" >"$work.log" 2>&1; then
            tail -n 60 "$work.log"
            echo "fuzz target $name found a fault"
            exit 1
        fi
        grep -E '^stat::number_of_executed_units' "$work.log" || true
        rm -rf "$work" "$work.log"
        ran=$((ran + 1))
    done <build-fuzz/fuzzers.txt
    echo "$ran fuzz targets ran without a finding"
    ;;
esac
