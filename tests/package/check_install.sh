#!/usr/bin/env bash
# Installs the built library into a temporary prefix, builds the consumer program beside this
# script against it with find_package(Quarlex), and runs it with no library path: the installed
# libraries must find each other by their own run paths.
#
#   check_install.sh BUILD-DIR
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kv_package_XXXXXX")
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" || { cat "$work/install.log"; exit 1; }

libs=$(find "$work/prefix" -type f -name 'lib*.so.*')
[ -n "$libs" ] || { echo "nothing was installed"; exit 1; }
for lib in $libs; do
    if ! readelf -d "$lib" | grep -E '\((RUN)?PATH\)' | grep -qF '[$ORIGIN]'; then
        echo "$lib: no run path \$ORIGIN"
        readelf -d "$lib" | grep -E 'PATH' || true
        exit 1
    fi
done

launcher=()
if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S "$here" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_PREFIX_PATH="$work/prefix" \
    "${launcher[@]}" >"$work/configure.log" || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build" >"$work/build.log" || { cat "$work/build.log"; exit 1; }

mkdir "$work/run"
env -u LD_LIBRARY_PATH "$work/build/consumer" "$work/run"
