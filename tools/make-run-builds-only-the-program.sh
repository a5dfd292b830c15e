#!/usr/bin/env bash
# Test: what `make run` builds is the program with what it loads, never the
# test programs (a first `make run` built all of them before the first window).
# Arguments: the source tree and the build tree.
set -euo pipefail
src=$1
build=$2
target=$(make -s -n -C "$src" run BUILD="$build" | sed -n 's/.*cmake --build .* --target \([A-Za-z0-9_]*\).*/\1/p' | head -1)
if [ -z "$target" ]; then
  echo "make run builds everything (no --target)" >&2
  exit 1
fi
commands=$(ninja -C "$build" -t commands "$target")
if ! grep -q -- '-o bin/decldesk ' <<<"$commands"; then
  echo "make run ($target) does not link bin/decldesk" >&2
  exit 1
fi
if grep -E -- '-o (tests|bench)/[A-Za-z0-9_]+( |$)' <<<"$commands" >&2; then
  echo "make run ($target) links the test programs above" >&2
  exit 1
fi
echo "make run builds $target: $(grep -c . <<<"$commands") commands, no test program"
