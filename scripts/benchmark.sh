#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them; extra arguments go to the benchmark program
# (for example --benchmark_filter=Chain or --benchmark_repetitions=5). As root it first installs
# Debian's mda-lv2, whose mda Detune the summary sets beside the detune alone; the tests do not
# need it.
set -euo pipefail

root_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${CORVANE_BUILD_DIR:-$root_dir/build}"

if ! dpkg-query -W -f='${Status}' mda-lv2 2>/dev/null | grep -q "install ok installed"; then
    if [ "$(id -u)" -eq 0 ]; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends mda-lv2 >/dev/null
    else
        echo "mda-lv2 is not installed (apt-get install mda-lv2 as root): the summary leaves mda Detune out" >&2
    fi
fi

cmake -S "$root_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build_dir" --target corvane_benchmarks
"$build_dir/benchmarks/corvane_benchmarks" "$@"
