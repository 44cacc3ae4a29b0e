#!/usr/bin/env bash
# Builds with clang and runs under the sanitizers; any sanitizer report fails the run.
#   build-asan: AddressSanitizer with UndefinedBehaviorSanitizer: the unit, host, LV2 and render tests, the
#               torture host (also with blocks beyond the prepared maximum), the state fuzzers and the
#               input-file fuzzer;
#   build-tsan: ThreadSanitizer: the torture host with the bundle, its threaded part, and the LV2
#               tests, among them instances destroyed while the plug-in's message thread is busy
#               with them.
# CORVANE_TORTURE_SECONDS and CORVANE_FUZZ_SECONDS set how long each torture run and the fuzzer
# runs (60 s by default); each fuzzer runs one process on each core.
set -euo pipefail

root_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
torture_seconds="${CORVANE_TORTURE_SECONDS:-60}"
fuzz_seconds="${CORVANE_FUZZ_SECONDS:-60}"

bash "$root_dir/scripts/setup.sh"

export PATH="/usr/lib/llvm-19/bin:$PATH"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# JUCE's LV2 hosting, on the tests' host side, leaks what it reads of a plug-in's scale points.
export LSAN_OPTIONS="suppressions=$root_dir/tests/support/leak-suppressions.txt:print_suppressions=0"
# Every data race is reported. Two checks are off, for JUCE's message-manager lock, which JUCE's
# VST3 hosting takes for each state and parameter-text call: the lock destroys its mutex while
# still marked as held, so the thread seems to hold ever more locks until the deadlock detector's
# table of 64 overflows and aborts.
export TSAN_OPTIONS="halt_on_error=1:report_destroy_locked=0:detect_deadlocks=0"

# Unoptimised: instrumented JUCE modules compile three times faster than at -O1, and every run
# here is bounded by time or short. Arguments after the sanitizer go to CMake.
configure() {
    local build_dir=$1 sanitizer=$2
    shift 2
    CC=clang-19 CXX=clang++-19 cmake -S "$root_dir" -B "$root_dir/$build_dir" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O0 -gline-tables-only" \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O0 -gline-tables-only" \
        -DCORVANE_SANITIZER="$sanitizer" -DCORVANE_BUILD_BENCHMARKS=OFF -DCORVANE_TORTURE_RUNS=ON \
        -DCORVANE_TORTURE_SECONDS="$torture_seconds" "$@" >/dev/null
}

under_x() {
    xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24 -noreset" "$@"
}

stage() {
    local started=$SECONDS
    echo "sanitizers: $1"
    shift
    "$@"
    echo "sanitizers: took $((SECONDS - started)) s"
}

build_asan() {
    configure build-asan address -DCORVANE_FUZZ_SECONDS="$fuzz_seconds" -DCORVANE_FUZZ_WORKERS="$(nproc)"
    cmake --build "$root_dir/build-asan" --target corvane_unit_tests corvane_host_tests corvane_lv2_tests corvane_render_tests corvane-torture-host corvane_state_fuzzer corvane_component_state_fuzzer corvane_lv2_state_fuzzer corvane_audio_file_fuzzer
}

build_tsan() {
    configure build-tsan thread
    cmake --build "$root_dir/build-tsan" --target corvane-torture-host corvane_lv2_tests
}

stage "AddressSanitizer and UndefinedBehaviorSanitizer build" build_asan
stage "tests, torture host and state fuzzer under AddressSanitizer and UndefinedBehaviorSanitizer" \
    under_x ctest --test-dir "$root_dir/build-asan" --output-on-failure --timeout 1200
stage "ThreadSanitizer build" build_tsan
stage "torture host and LV2 tests under ThreadSanitizer" \
    under_x ctest --test-dir "$root_dir/build-tsan" --output-on-failure --timeout 1200 -R '^(corvane_torture_host|Lv2[A-Za-z]*\..*)$'
