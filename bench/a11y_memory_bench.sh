#!/usr/bin/env bash
# Runs a11y_memory_bench as a screen-reader user's desktop runs qar: on an X server (Xvfb),
# inside its own D-Bus session with the accessibility bus (at-spi2-core), and with Qt's
# accessibility bridge switched on. Extra arguments go to the benchmark.
#
#   bench/a11y_memory_bench.sh BUILD_DIR [--refreshes N] [--files N] [--no-client]
set -euo pipefail
build=${1:?usage: a11y_memory_bench.sh BUILD_DIR [args...]}
shift
for tool in xvfb-run dbus-run-session /usr/libexec/at-spi-bus-launcher; do
  command -v "$tool" >/dev/null || { echo "a11y_memory_bench: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 QT_QPA_PLATFORM=xcb
# A desktop session starts the accessibility bus at login; here the launcher does it, and the
# benchmark waits until Qt's bridge has found it.
exec xvfb-run -a -s '-screen 0 1280x900x24' \
  dbus-run-session -- sh -c '/usr/libexec/at-spi-bus-launcher --launch-immediately & launcher=$!
    "$0" "$@"; status=$?; kill $launcher 2>/dev/null; exit $status' \
  "$build/bench/a11y_memory_bench" "$@"
