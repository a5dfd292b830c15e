#!/usr/bin/env bash
# Installs every Debian package that building, running and testing need.
# Checks first, runs `apt-get update` at most once, installs only what is missing.
# Safe to run again and again; works as root and through sudo.
set -euo pipefail

PACKAGES=(
  # toolchain
  g++ cmake ninja-build ccache mold pkg-config make git clang-format
  # fuzzing (`make fuzz`)
  clang libclang-rt-14-dev
  # Qt 6
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  qt6-webengine-dev qt6-webengine-dev-tools qt6-webchannel-dev qt6-charts-dev qt6-pdf-dev
  qt6-svg-dev libqt6opengl6-dev libgl-dev qt6-declarative-dev
  # Qt's own texts (standard buttons, dialogs) in Russian
  qt6-translations-l10n
  # the XML source view of the XML documents module
  libqscintilla2-qt6-dev
  # Python 3 embedded through pybind11
  python3 python3-dev libpython3.11-dev pybind11-dev
  # countries and currencies of the shipped reference database (tools/refdata)
  iso-codes
  # the scripts' way to PostgreSQL databases (gtd.db)
  python3-psycopg2
  # databases
  libsqlite3-dev libsqlcipher-dev libsqlcipher0 libpq-dev postgresql
  # the embedded schema read at start (header-only)
  rapidjson-dev
  # crypto, compression, images
  libssl-dev openssl zlib1g-dev libzip-dev libjpeg-dev
  # report engine: QR codes, metric-compatible fonts, PDF text checks
  libqrencode-dev fonts-liberation poppler-utils
  # Excel export (.xlsx); the tests read the written workbooks back
  libxlsxwriter-dev python3-xlrd python3-openpyxl
  # Excel workbooks read (.xls by libfreexl; .xlsx through libzip) and the office converter (soffice),
  # which also turns Word documents into RTF for the free-form editor
  libfreexl-dev libreoffice-calc-nogui libreoffice-writer-nogui
  # password-protected Office files of the free-form editor's imports opened into a private copy
  python3-msoffcrypto-tool
  # the X keyboard's group locked for typing a VIN (Xlib and XKB headers)
  libx11-dev
  # DBF unload files: the tests read the written tables back
  python3-dbf
  # the exported XML documents checked against the customs album's schemas
  libxml2-dev
  # the customs' own print stylesheets (XSLT 1.0) that show the documents as the officer sees them
  libxslt1-dev
  # the Excel import's browser pages: React from Debian, bundled by esbuild, tested under node
  esbuild nodejs node-react node-react-dom
  # XSLT 2.0 transformations of the scripts (module xsltbridge): Saxon-HE on a headless JRE
  libsaxonhe-java default-jre-headless
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # profiling the benchmarks
  linux-perf valgrind
  # the session bus of the update service's tests (dbus-daemon: a private bus per test)
  dbus
  # display for widget tests and `xvfb-run make run`
  xvfb xauth
  # screenshots of the running program under Xvfb (driving it, grabbing the screen)
  xdotool imagemagick
  # packaging (`make package`) and its checks: the desktop entry, the installed program
  dpkg-dev file desktop-file-utils util-linux
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null | grep -q '^ii'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    SUDO=(sudo)
  else
    echo "install-deps: missing packages and neither root nor sudo: ${missing[*]}" >&2
    exit 1
  fi
fi

export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
