#!/usr/bin/env bash
# Starts the program from the build tree (called by `make run`).
set -euo pipefail
build=${1:-build}
program="$build/bin/decldesk"
if [ ! -x "$program" ]; then
  echo "make run: $program was not built; see the build output above." >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
  echo "make run: no display; start it as \`xvfb-run make run\`" >&2
  exit 1
fi
exec "$program" "${@:2}"
