#!/usr/bin/env bash
# Runs a command on a private X display with a real window manager: Xvfb
# (a screen of ADDRESSPELGAR_X11_SCREEN, 1920x1200x24 by default) and openbox
# on it, both stopped on every way out. The command gets DISPLAY and
# QT_QPA_PLATFORM=xcb; QT_SCALE_FACTOR and the like pass through.
set -euo pipefail

for tool in Xvfb openbox; do
  if ! command -v "$tool" >/dev/null; then
    echo "with-x11: $tool is not installed (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
done

folder="$(mktemp -d /tmp/addresspelgar-x11.XXXXXX)"
xvfb_pid=""
wm_pid=""
stop() {
  [ -z "$wm_pid" ] || kill "$wm_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  [ -z "$wm_pid" ] || wait "$wm_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$folder"
}
trap stop EXIT
trap 'exit 130' INT TERM

# Xvfb picks a free display itself and writes its number once it listens.
exec {display_fd}>"$folder/display"
Xvfb -displayfd "$display_fd" -screen 0 "${ADDRESSPELGAR_X11_SCREEN:-1920x1200x24}" -nolisten tcp \
  >"$folder/xvfb.log" 2>&1 &
xvfb_pid=$!
exec {display_fd}>&-
for _ in $(seq 100); do
  [ -s "$folder/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$folder/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
[ -s "$folder/display" ] || { echo "with-x11: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$folder/display")"

# An empty configuration folder: openbox's defaults, whatever the user has.
XDG_CONFIG_HOME="$folder/config" openbox --sm-disable >"$folder/openbox.log" 2>&1 &
wm_pid=$!
# The window manager is ready once it owns the screen's manager selection.
for _ in $(seq 100); do
  if command -v xprop >/dev/null && xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
    break
  fi
  kill -0 "$wm_pid" 2>/dev/null || { cat "$folder/openbox.log" >&2; exit 1; }
  sleep 0.1
done

export QT_QPA_PLATFORM=xcb
"$@"
