#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run, and nothing twice:
# apt-get update runs once, and only when something is missing.
set -euo pipefail

packages=(
    g++ cmake ninja-build ccache pkg-config git
    qt6-base-dev qt6-base-dev-tools libqt6printsupport6 qt6-qpa-plugins libgl-dev libcups2-dev
    libsqlite3-dev sqlite3 libicu-dev
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    fonts-liberation2
    # A TrueType face with CJK glyphs, which the PDF exporter embeds for such names.
    fonts-droid-fallback
    qpdf poppler-utils cups cups-client printer-driver-cups-pdf
    # Outside readers the metafile tests open our files with.
    libreoffice-draw-nogui libwmf-bin
    # Outside readers of the grid's enhanced metafiles.
    emf2svg printemf
    # The spreadsheet application of the automation layer: a headless Calc driven by python3-uno.
    libreoffice-calc-nogui python3-uno
    # Outside reader of the XML exports (with xmllint, qpdf and poppler above).
    xmlstarlet
    # The outside reference of the formula function CORR.
    datamash
    # Outside readers of the HTML, RTF and BIFF exports.
    libxml2-utils python3-xlrd libreoffice-writer-nogui unrtf
    # Names the kind of the metafiles the exporters' design-time verb writes.
    file
    # The demo's generator of its sample database (its exports are read by the readers above).
    python3
    # The real-display tests: their own X server, a window manager and input through XTest.
    xvfb xauth openbox libx11-dev libxtst-dev libxcb1-dev
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo_cmd=""
    if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi
    $sudo_cmd apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The print tests need a CUPS scheduler with the PDF queue "PDF" as the default queue, writing
# each user's jobs to /var/spool/cups-pdf/<user>. Where none can be started those tests skip.
start_print_queue() {
    local sudo_cmd=""
    if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo -n"; fi
    local ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd conf=/etc/cups/cups-pdf.conf
    [ -x /usr/sbin/cupsd ] && [ -f "$ppd" ] || return 0
    if [ -f "$conf" ] && ! grep -q '^Out /var/spool/cups-pdf/${USER}$' "$conf"; then
        $sudo_cmd sed -i 's|^Out .*|Out /var/spool/cups-pdf/${USER}|' "$conf" || return 0
    fi
    if ! lpstat -r 2>/dev/null | grep -q "is running"; then
        $sudo_cmd mkdir -p /run/cups || return 0
        $sudo_cmd /usr/sbin/cupsd || return 0
        for _ in 1 2 3 4 5 6 7 8 9 10; do
            lpstat -r 2>/dev/null | grep -q "is running" && break
            sleep 0.5
        done
    fi
    if ! lpstat -p PDF >/dev/null 2>&1; then
        $sudo_cmd lpadmin -p PDF -E -v cups-pdf:/ -P "$ppd" 2>/dev/null || return 0
    fi
    if ! lpstat -d 2>/dev/null | grep -q ": PDF$"; then
        $sudo_cmd lpadmin -d PDF || return 0
    fi
}
start_print_queue || true
