#!/usr/bin/env bash
# Builds the benchmarks optimised (no sanitizers) and runs the ones named, or all.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF -DKV_BUILD_BENCH=ON
cmake --build "$build" --parallel "$(nproc)"
if [ $# -eq 0 ]; then set -- "$build"/bench/bench_*; else set -- "${@/#/$build/bench/}"; fi
for exe in "$@"; do [ -x "$exe" ] && "$exe"; done
