#!/usr/bin/env bash
# Builds and starts the demo program over its embedded sample database.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_BUILD_TESTS=OFF
cmake --build "$build" --parallel "$(nproc)"
if [ ! -x "$build/vxdemo" ]; then
    echo "The demo program is not built yet." >&2
    exit 1
fi
exec "$build/vxdemo" "$@"
