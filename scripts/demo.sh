#!/usr/bin/env bash
# Builds and starts the demo program over its generated sample database.
#
#   bash scripts/demo.sh [--xvfb] [vxdemo arguments...]
#
# --xvfb runs the demo on a virtual display (installing xvfb and xauth first), for machines
# without a desktop.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

xvfb=0
args=()
for arg in "$@"; do
    case "$arg" in
        --xvfb) xvfb=1 ;;
        *) args+=("$arg") ;;
    esac
done

# Qt aborts when it finds no display; find out first and say how to go on.
if [ "$xvfb" -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "No display was found (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset)." >&2
    echo "Run this on a desktop, or on a virtual display with: bash scripts/demo.sh --xvfb" >&2
    exit 2
fi

bash "$root/scripts/setup.sh"
if [ "$xvfb" -eq 1 ] && { ! command -v xvfb-run >/dev/null 2>&1 || ! command -v xauth >/dev/null 2>&1; }; then
    sudo_cmd=""
    if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi
    echo "Installing: xvfb xauth"
    $sudo_cmd apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends xvfb xauth
fi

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
