#!/usr/bin/env bash
# Runs a command on a virtual display of its own. Xvfb picks a free display number itself and reports
# it (-displayfd), so any number of these can run side by side.
set -u
work=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 1 600); do
  [[ -s "$work/display" ]] && break
  kill -0 "$xvfb" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
  sleep 0.05
done
[[ -s "$work/display" ]] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
export QT_QPA_PLATFORM=xcb
# No session bus: the tests must not depend on (or leak into) whatever desktop services run here.
export DBUS_SESSION_BUS_ADDRESS=disabled:
"$@"
