#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
set -euo pipefail
source "$(dirname "$0")/tools/setup.sh"
quendal_install "${QUENDAL_RUN_PACKAGES[@]}" "${QUENDAL_TEST_PACKAGES[@]}"
quendal_build Release ON

# The audio output tests play on a real device: on a machine without a sound
# server (CI, containers) start PulseAudio with a null sink as the default
# output. A server that already answers is left as it is.
quendal_null_sink() {
  if [ -n "${XDG_RUNTIME_DIR:-}" ] && pactl info >/dev/null 2>&1; then
    return 0
  fi
  export XDG_RUNTIME_DIR="${TMPDIR:-/tmp}/quendal-pulse-$(id -u)"
  mkdir -p "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  if ! pactl info >/dev/null 2>&1; then
    # Warns when run as root, and works.
    pulseaudio --start --exit-idle-time=-1 2>/dev/null || true
    for _ in $(seq 50); do
      pactl info >/dev/null 2>&1 && break
      sleep 0.1
    done
  fi
  if ! pactl info >/dev/null 2>&1; then
    echo "warning: no PulseAudio server; the audio output tests will find no device" >&2
    return 0
  fi
  if ! pactl list short sinks 2>/dev/null | grep -q quendal_null; then
    pactl load-module module-null-sink sink_name=quendal_null >/dev/null
  fi
  pactl set-default-sink quendal_null
  # Keep the sink running like a sound card: waking a suspended sink swallows
  # a burst of audio at once, which skews the timing checks.
  pactl unload-module module-suspend-on-idle >/dev/null 2>&1 || true
}
quendal_null_sink

# The journeys drive real windows: they get an X server of their own, so
# that nothing opens on the user's desktop.
quendal_xvfb() {
  local fifo number=""
  fifo=$(mktemp -u) && mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  QUENDAL_XVFB_PID=$!
  read -r -t 20 number <"$fifo" || true
  rm -f "$fifo"
  if [ -z "$number" ]; then
    echo "warning: Xvfb did not start; the real-window journeys will fail" >&2
    return 0
  fi
  export DISPLAY=":$number"
  trap 'kill "$QUENDAL_XVFB_PID" 2>/dev/null || true' EXIT
}
quendal_xvfb

cd "$QUENDAL_BUILD"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)"
