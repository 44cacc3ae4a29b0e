#!/usr/bin/env bash
# Builds with clang and runs under the sanitizers: the tests, the torture host and the state fuzzer
# with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan). Any sanitizer report fails
# the run. (The ThreadSanitizer build, -DCORVANE_SANITIZER=thread, is run by hand; see the README.)
# CORVANE_TORTURE_SECONDS and CORVANE_FUZZ_SECONDS set how long each runs (60 s by default).
set -euo pipefail

root_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
torture_seconds="${CORVANE_TORTURE_SECONDS:-60}"
fuzz_seconds="${CORVANE_FUZZ_SECONDS:-60}"

bash "$root_dir/scripts/setup.sh"

export PATH="/usr/lib/llvm-19/bin:$PATH"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

configure() {
    CC=clang-19 CXX=clang++-19 cmake -S "$root_dir" -B "$root_dir/$1" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
        -DCORVANE_SANITIZER="$2" -DCORVANE_BUILD_BENCHMARKS=OFF -DCORVANE_TORTURE_RUNS=ON \
        -DCORVANE_TORTURE_SECONDS="$torture_seconds" -DCORVANE_FUZZ_SECONDS="$fuzz_seconds" >/dev/null
}

under_x() {
    xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24" "$@"
}

stage() {
    local started=$SECONDS
    echo "sanitizers: $1"
    shift
    "$@"
    echo "sanitizers: took $((SECONDS - started)) s"
}

build_asan() {
    configure build-asan address
    cmake --build "$root_dir/build-asan" --target corvane_unit_tests corvane_host_tests corvane-torture-host corvane_state_fuzzer
}

stage "AddressSanitizer and UndefinedBehaviorSanitizer build" build_asan
stage "tests, torture host and state fuzzer under AddressSanitizer and UndefinedBehaviorSanitizer" \
    under_x ctest --test-dir "$root_dir/build-asan" --output-on-failure --timeout 1200

