#!/usr/bin/env bash
# Builds and starts the demo program over its generated sample database.
#
#   bash scripts/demo.sh [--xvfb] [vxdemo arguments...]
#
# --xvfb runs the demo on a virtual display (installing xvfb and xauth first), for machines
# without a desktop. There, the vxdemo argument --screenshots FOLDER shows what it looks like:
# the demo fetches its cube, writes grid.png, chart.png and report.png into FOLDER and quits.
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

kv_prepare_display demo.sh "$xvfb"
bash "$root/scripts/setup.sh"

build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_BUILD_TESTS=OFF
cmake --build "$build" --parallel "$(nproc)" --target vxdemo

db="$build/VXDemo.db"
if [ ! -f "$db" ]; then
    python3 "$root/demo/data/make_demo_db.py" "$db"
fi

if [ "$xvfb" -eq 1 ]; then
    exec xvfb-run -a "$build/vxdemo" --db "$db" ${args[@]+"${args[@]}"}
fi
exec "$build/vxdemo" --db "$db" ${args[@]+"${args[@]}"}
