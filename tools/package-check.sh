#!/usr/bin/env bash
# The Debian package as a broker installs it (.ci/run with CI=true): builds it
# (`make package`), shows its control data, installs it with apt, starts the
# installed /usr/bin/decldesk for a new user under xvfb-run (the installed-
# program tests of apps_tests against /usr), then removes the package again.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."

make package BUILD="$build"
deb=$(ls "$build"/decldesk_*.deb | head -n 1)
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb" | grep -c . | sed 's/^/files in the package: /'

SUDO=()
if [ "$(id -u)" -ne 0 ]; then SUDO=(sudo); fi
remove() { "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq decldesk >/dev/null || true; }
trap remove EXIT
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "./$deb"
desktop-file-validate /usr/share/applications/decldesk.desktop

runtime=$(mktemp -d /tmp/decldesk-runtime-XXXXXX)
chmod 0700 "$runtime"
XDG_RUNTIME_DIR="$runtime" DECLDESK_INSTALLED_PREFIX=/usr QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x800x24" \
  "$build/tests/apps_tests" --gtest_filter='InstalledProgram.*'
rm -rf "$runtime"
