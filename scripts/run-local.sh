#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole system locally: the stand-in services (unless
# VELMORA_USE_STANDIN=0), the camera extension and the application. Uses the desktop's own session bus,
# PipeWire and display where they run, and private ones where they don't; the real camera where one exists.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

# What outlives a run (a sign-in among it) is kept in the person's data folder, theirs alone.
run_state="${XDG_DATA_HOME:-$HOME/.local/share}/VELMORA/run-local"
(umask 077 && mkdir -p "$run_state")
chmod 700 "$run_state"

# One run at a time: started while another lives, this one brings that run's window back and ends before
# it builds, writes or starts anything (the stand-in's settings and the camera stay the first run's). The
# copy of this script that runs inside the run's private bus (its parent's parent the run) belongs to the
# run already.
source scripts/local-run.sh
if [ "${VELMORA_PRIVATE_BUS:-}" != 1 ] ||
  [ "${VELMORA_RUN_PID:-}" != "$(local_run_parent_of "$PPID")" ]; then
  claim_or_hand_over "$run_state"
  trap 'forget_run "$run_state"' EXIT
  # A closed terminal or a kill ends the run as Ctrl+C does.
  trap 'exit 130' INT TERM HUP
fi

# Only the programs this run starts are built (the tests and benchmarks are scripts/run-tests.sh's), and
# only once: the run below may start this script again inside a private bus, and that copy knows.
if [ -z "${VELMORA_SKIP_BUILD:-}" ]; then
  bash scripts/setup-deps.sh
  VELMORA_TARGETS="VelmoraCamera VelmoraCameraExtension velmora-standin" bash scripts/build.sh
  export VELMORA_SKIP_BUILD=1
fi
build_dir="${VELMORA_BUILD_DIR:-build}"
[[ $build_dir == /* ]] || build_dir="$root/$build_dir"
bin="$build_dir/bin"

# No session bus: run this script again inside a private one. This process, the one the record names,
# stays: however it ends, it ends every process of the run.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  trap 'end_whole_run "$VELMORA_LOCAL_RUN" 0 || true; forget_run "$run_state"' EXIT
  status=0
  VELMORA_PRIVATE_BUS=1 dbus-run-session -- bash "$0" "$@" &
  wait "$!" || status=$?
  exit "$status"
fi

cleanup() {
  # Every copy of the application this run started, and what they started for it (an extension the
  # application started itself among them, which lives in a session of its own), by the run's mark; on
  # the desktop's own bus an installed extension stays the person's service.
  end_programs_of_this_run "$([ "${VELMORA_PRIVATE_BUS:-}" = 1 ] && echo 0 || echo 1)"
  # Only those still running: the ids of the ones bash has reaped may be anyone's by now.
  for pid in $(jobs -pr); do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  forget_run "$run_state"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -d "${XDG_RUNTIME_DIR}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d /tmp/velmora-runtime-XXXXXX)
  chmod 700 "$XDG_RUNTIME_DIR"
  export XDG_RUNTIME_DIR
fi

# The desktop's PipeWire when one answers; otherwise a private one with its session manager.
if ! timeout 5 pw-cli info 0 >/dev/null 2>&1; then
  echo "Starting a private PipeWire in $XDG_RUNTIME_DIR"
  pipewire >/tmp/velmora-pipewire.log 2>&1 &
  for _ in $(seq 1 100); do timeout 2 pw-cli info 0 >/dev/null 2>&1 && break; sleep 0.1; done
  wireplumber >/tmp/velmora-wireplumber.log 2>&1 &
  pipewire-pulse >/tmp/velmora-pipewire-pulse.log 2>&1 &
fi

# No display: a virtual one, so the application can still run (and be looked at with a screenshot).
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # The server picks a free display number and tells it, so that two runs on one machine do not meet.
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1920x1080x24 3>"$display_file" >/tmp/velmora-xvfb.log 2>&1 &
  for _ in $(seq 1 100); do [ -s "$display_file" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 "$display_file")"
  rm -f "$display_file"
  echo "Virtual display $DISPLAY"
  for _ in $(seq 1 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi

# A second run of this command finds this run's bus and display here.
record_run_session "$run_state"

# A private bus has no keyring of the desktop's: the run's own, kept between runs in the state folder,
# unlocked without asking for a password.
if [ "${VELMORA_PRIVATE_BUS:-}" = "1" ]; then
  source scripts/local-keyring.sh
  start_local_keyring "$run_state"
  echo "Sign-in keyring kept between runs in $run_state"
fi

# No real camera: the web engine's fake one.
if ! ls /dev/video* >/dev/null 2>&1; then
  export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:-} --use-fake-device-for-media-stream"
fi
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1

if [ "${VELMORA_USE_STANDIN:-1}" = "1" ]; then
  # The stand-in run keeps its settings apart from a real installation's.
  export XDG_CONFIG_HOME="${XDG_STATE_HOME:-$HOME/.local/state}/velmora-standin/config"
  (umask 077 && mkdir -p "$XDG_CONFIG_HOME/VELMORA")
  echo "Settings of the stand-in run kept between runs in $XDG_CONFIG_HOME/VELMORA"
  line_file=$(mktemp)
  # The tokens the stand-in issued are kept too: the application's kept token is still accepted.
  "$bin/velmora-standin" --write-config "$XDG_CONFIG_HOME/VELMORA/velmora.conf" \
    --state-dir "$run_state/standin" >"$line_file" &
  for _ in $(seq 1 100); do [ -s "$line_file" ] && break; sleep 0.1; done
  echo "Stand-in services: $(cat "$line_file")"
  echo "Tokens, users and likes of the stand-in kept between runs in $run_state/standin"
  rm -f "$line_file"
fi

"$bin/VelmoraCameraExtension" &

cat <<'MSG'
The virtual camera "VELMORA CAMERA" is published on PipeWire. To watch it from a camera client:
    gst-launch-1.0 pipewiresrc target-object=velmora-camera ! videoconvert ! autovideosink
MSG

# The application relaunches itself (after an install, Clear Cache, an update): a new copy starts and this
# one ends. The services stay up as long as a copy of this run lives; each carries this run's mark, as
# every process of the run does.
run_mark="VELMORA_LOCAL_RUN=$VELMORA_LOCAL_RUN"
program=$(readlink -f "$bin/VelmoraCamera")
copy_of_this_run_lives() {
  local p
  for p in /proc/[0-9]*; do
    # (-ef compares the files themselves, without a process per candidate.)
    [[ "$p/exe" -ef "$program" ]] || continue
    grep -qzx -- "$run_mark" "$p/environ" 2>/dev/null && return 0
  done
  return 1
}
# Waited for in the background, so that a signal to this script (Ctrl+C, kill) ends the run at once.
"$bin/VelmoraCamera" &
wait "$!" || true
while copy_of_this_run_lives; do sleep 1; done
