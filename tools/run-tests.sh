#!/usr/bin/env bash
# Runs every test suite (called by `make test`): starts the throw-away
# PostgreSQL server for the `pg` suites, runs ctest, and always stops the server.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)

pgdir=$(mktemp -d /tmp/decldesk-pg-XXXXXX)
rmdir "$pgdir"
runtime=
temp=
cleanup() {
  "$here/pg-test-server.sh" stop "$pgdir" || true
  if [ -n "$runtime" ]; then rm -rf "$runtime"; fi
  if [ -n "$temp" ]; then rm -rf "$temp"; fi
}
trap cleanup EXIT INT TERM

"$here/pg-test-server.sh" start "$pgdir"
set -a
# shellcheck disable=SC1090
. <("$here/pg-test-server.sh" env "$pgdir")
set +a

# Test discovery and every test run with a private runtime folder.
runtime=$(mktemp -d /tmp/decldesk-runtime-XXXXXX)
chmod 0700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
# The tests' temporary workplaces in memory where the system has a tmpfs:
# their databases sync every commit, which on a disk is most of the tests' time
# (a TMPDIR the caller sets is kept).
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  temp=$(mktemp -d /dev/shm/decldesk-tests-XXXXXX)
  export TMPDIR="$temp"
fi
export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_DISABLE_SANDBOX=1
jobs=${CTEST_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300
