#!/usr/bin/env bash
# Runs a command with an X display: the current one, or a private Xvfb that
# lives exactly as long as the command; and with a session bus: the current
# one, or a private one that lives exactly as long as the command.
set -euo pipefail
# Without a session bus, each client autolaunches one bound to the display,
# which outlives the command; the accessibility bus it activates takes its
# folder from the first client's environment, a test's temporary folder that
# is gone when the next test starts. The engine's sandbox binds that bus's
# socket into every web process it starts and aborts when it is missing.
with_bus=()
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then with_bus=(dbus-run-session --); fi
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "${with_bus[@]}" "$@"
fi
# Xvfb picks and claims a free display number itself (-displayfd), so runs
# started side by side never race for the same one.
display_file="$(mktemp)"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; rm -f "$display_file"' EXIT
for _ in $(seq 1 200); do
  [ -s "$display_file" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { echo "with-display: Xvfb did not start" >&2; exit 1; }
  sleep 0.05
done
display=":$(head -n1 "$display_file")"
for _ in $(seq 1 100); do
  DISPLAY="$display" xdpyinfo >/dev/null 2>&1 && break
  sleep 0.05
done
export DISPLAY="$display"
export NO_AT_BRIDGE=1
"${with_bus[@]}" "$@"
