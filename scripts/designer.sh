#!/usr/bin/env bash
# Builds and starts the design host, kvdesigner, on a form file.
#
#   bash scripts/designer.sh [--xvfb] [FORM-FILE]
#
# --xvfb runs it on a virtual display (installing xvfb and xauth first), for machines without a
# desktop. The host is built in build/release, beside the demo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/display.sh"

xvfb=0
args=()
for arg in "$@"; do
    case "$arg" in
        --xvfb) xvfb=1 ;;
        *) args+=("$arg") ;;
    esac
done

kv_prepare_display designer.sh "$xvfb"
bash "$root/scripts/setup.sh"

build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_BUILD_TESTS=OFF
cmake --build "$build" --parallel "$(nproc)" --target kvdesigner

if [ "$xvfb" -eq 1 ]; then
    exec xvfb-run -a "$build/kvdesigner" ${args[@]+"${args[@]}"}
fi
exec "$build/kvdesigner" ${args[@]+"${args[@]}"}
