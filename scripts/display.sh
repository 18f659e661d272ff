# Sourced by the scripts that start one of the programs with windows.
#
# kv_prepare_display NAME XVFB: with XVFB 0, stops with a hint when there is no display (Qt aborts
# without one); with XVFB 1, installs xvfb and xauth when they are missing. NAME is the script's
# name in the hint.
kv_prepare_display() {
    local name=$1 xvfb=$2
    if [ "$xvfb" -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
        echo "No display was found (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset)." >&2
        echo "Run this on a desktop, or on a virtual display with: bash scripts/$name --xvfb" >&2
        exit 2
    fi
    if [ "$xvfb" -eq 1 ] && { ! command -v xvfb-run >/dev/null 2>&1 || ! command -v xauth >/dev/null 2>&1; }; then
        local sudo_cmd=""
        if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi
        echo "Installing: xvfb xauth"
        $sudo_cmd apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends xvfb xauth
    fi
}
