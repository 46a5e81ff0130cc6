#!/usr/bin/env bash
# Runs a command on an X server of its own, as a desktop shows the windows: Xvfb with one
# laptop screen (1366×768 logical pixels at the scale asked for), no window manager, and
# Qt on its xcb platform. Stops everything it started, by its own id, when the command ends.
#   on-xvfb.sh [--scale N] [--accessibility] -- COMMAND [ARGUMENT…]
# --accessibility also starts a private session bus with the accessibility bus on it, and
# switches Qt's accessibility on, as a screen reader does.
# Exits with the command's status, or 77 (skip) when Xvfb (or, asked for, the accessibility
# bus) is not installed; under CI=true, which installs them, that is a failure instead.
set -euo pipefail

scale=1
accessibility=0
while [ $# -gt 0 ]; do
  case "$1" in
    --scale) scale=$2; shift 2;;
    --accessibility) accessibility=1; shift;;
    --) shift; break;;
    *) echo "on-xvfb: unknown option $1" >&2; exit 2;;
  esac
done
[ $# -gt 0 ] || { echo "on-xvfb: no command" >&2; exit 2; }

missing() {
  echo "on-xvfb: $1 is not installed" >&2
  if [ "${CI:-}" = true ] || [ "${CI:-}" = 1 ]; then echo "on-xvfb: CI=true, and CI installs it" >&2; exit 1; fi
  exit 77
}
busLauncher=/usr/libexec/at-spi-bus-launcher
command -v Xvfb >/dev/null || missing Xvfb
if [ "$accessibility" = 1 ]; then
  for tool in dbus-daemon "$busLauncher"; do
    command -v "$tool" >/dev/null || missing "$tool"
  done
fi

state=$(mktemp -d "${TMPDIR:-/tmp}/marlowick-xvfb.XXXXXX")
pids=()

# Waits until the process has really gone (a zombie counts as gone: it is not ours to reap
# when a daemon forked it).
wait_gone() {
  local pid=$1 i
  for i in $(seq 1 100); do
    [ -e "/proc/$pid" ] || return 0
    case "$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null || echo X)" in Z|X) return 0;; esac
    sleep 0.05
  done
  return 1
}

# Last started, first stopped: the accessibility bus before the session bus before X.
cleanup() {
  local i pid
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[i]}
    kill -TERM "$pid" 2>/dev/null || true
    wait_gone "$pid" || { kill -KILL "$pid" 2>/dev/null || true; wait_gone "$pid" || true; }
  done
  rm -rf "$state"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

# Waits for a line in a file the daemon `pid` writes when it is ready, as long as the daemon
# runs: on a loaded machine it may take many seconds (Xvfb tries display after display and
# compiles its keymap). Two minutes at most, should it hang.
wait_for_line() {
  local file=$1 what=$2 pid=$3 i
  for i in $(seq 1 2400); do
    if [ -s "$file" ] && grep -q . "$file"; then return 0; fi
    case "$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null || echo X)" in Z|X) break;; esac
    sleep 0.05
  done
  echo "on-xvfb: $what did not start" >&2
  return 1
}

width=$((1366 * scale))
height=$((768 * scale))
# -displayfd: the server picks a free display and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 "${width}x${height}x24" -nolisten tcp -dpi $((96 * scale)) 3>"$state/display" \
  >"$state/xvfb.log" 2>&1 &
pids+=($!)
wait_for_line "$state/display" Xvfb "${pids[-1]}" || { cat "$state/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$state/display")"
export QT_QPA_PLATFORM=xcb
# The widget tests' entry keeps the platform it is given when this is set.
export MARLOWICK_TEST_ON_X=1
unset WAYLAND_DISPLAY

if [ "$accessibility" = 1 ]; then
  # The accessibility bus's socket goes in the runtime folder: this run's own.
  export XDG_RUNTIME_DIR="$state"
  dbus-daemon --session --nofork --nosyslog --address="unix:path=$state/session.sock" \
    --print-address=4 4>"$state/session.address" &
  pids+=($!)
  wait_for_line "$state/session.address" "the session bus" "${pids[-1]}" || exit 1
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$state/session.sock"
  # The launcher puts the accessibility bus on the session bus (and on the X root window),
  # where Qt's bridge and every reader look for it; it stops that bus when it stops. Asking
  # whether its name has an owner starts nothing (a call to the name would start a second
  # launcher through the session bus).
  "$busLauncher" --launch-immediately >"$state/a11y.log" 2>&1 &
  pids+=($!)
  for i in $(seq 1 200); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q 'boolean true'; then
      break
    fi
    [ "$i" -lt 200 ] || { echo "on-xvfb: the accessibility bus did not start" >&2; cat "$state/a11y.log" >&2; exit 1; }
    sleep 0.05
  done
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
  export NO_AT_BRIDGE=0
fi

status=0
"$@" || status=$?
exit "$status"
