# Sourced by run-local.sh (and its tests): one run of the command per person at a time. The run that lives
# keeps a record in the person's run-local folder (0600): its process (id and start time, so that a reused
# id is no run), its mark (every process of the run carries it in its environment), and, once they exist,
# its session bus and display. A second run finds it there and brings the first run's window back over
# that bus instead of starting anything of its own.
#
# claim_or_hand_over <folder>: returns once this process holds the record (it is the run); a second run
#   asks the first's application to come back and exits 0, or says why it cannot and exits 1, having
#   changed nothing. Programs left by a run whose process is gone (killed) are ended first.
# record_run_session <folder>: adds this run's session bus and display to its record.
# forget_run <folder>: removes the record if it is still this run's.
# end_programs_of_this_run [keep-installed-extension]: ends every process of our programs (the
#   application, the extension, the stand-in, the web engine's helpers) that carries this run's mark.
# end_whole_run <mark> <keep-installed-extension>: ends those and the services the run started for itself
#   (its private bus, PipeWire, display, keyring, the command's own shells) that carry the mark.

readonly local_run_app_service=com.velmoracamera.App
readonly local_run_app_path=/com/velmoracamera/Application
readonly local_run_app_interface=com.velmoracamera.Application

# The start time of a process in clock ticks since boot; empty when it is gone.
local_run_started_at() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  stat=${stat##*) }
  # After the name: state is field 3 of the line; the start time is field 22.
  awk '{ print $20 }' <<<"$stat"
}

# The parent of a process; empty when it is gone.
local_run_parent_of() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  stat=${stat##*) }
  awk '{ print $2 }' <<<"$stat"
}

# Reads the record into live_pid, live_started, live_mark, live_bus, live_display, live_private; true when
# its run lives.
local_run_read_live() {
  local file=$1/running key value
  live_pid="" live_started="" live_mark="" live_shell="" live_bus="" live_display="" live_private=""
  [ -f "$file" ] || return 1
  while IFS='=' read -r key value; do
    case $key in
      pid) live_pid=$value ;;
      started) live_started=$value ;;
      mark) live_mark=$value ;;
      shell) live_shell=$value ;;
      bus) live_bus=$value ;;
      display) live_display=$value ;;
      private) live_private=$value ;;
    esac
  done <"$file"
  [ -n "$live_pid" ] && [ -n "$live_started" ] && [ "$(local_run_started_at "$live_pid")" = "$live_started" ]
}

local_run_write_record() {
  local folder=$1 temporary
  temporary=$(umask 077 && mktemp "$folder/running.XXXXXX")
  {
    echo "pid=$VELMORA_RUN_PID"
    echo "started=$(local_run_started_at "$VELMORA_RUN_PID")"
    echo "mark=$VELMORA_LOCAL_RUN"
    # On a bus of its own the run's installed extension is the run's too, not the person's service.
    if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] || [ "${VELMORA_PRIVATE_BUS:-}" = 1 ]; then echo "private=1"; fi
    [ -z "${2:-}" ] || echo "shell=$$"
    [ -z "${2:-}" ] || echo "bus=$2"
    [ -z "${3:-}" ] || echo "display=$3"
  } >"$temporary"
  mv -f "$temporary" "$folder/running"
}

# Under the folder's lock: takes the record unless a living run holds it (then false, with live_* set), or
# the programs of a run whose process is gone live on (then false, with orphans_of set to its mark).
local_run_try_claim() {
  local folder=$1 claimed=1 lock
  orphans_of=""
  (umask 077 && : >>"$folder/run.lock")
  exec {lock}>"$folder/run.lock"
  flock "$lock"
  if local_run_read_live "$folder"; then
    :
  elif [ -n "$live_mark" ] && [ -n "$(local_run_programs "$live_mark" "$(local_run_keeps_installed)" 1)" ]; then
    orphans_of=$live_mark
  else
    export VELMORA_RUN_PID=$$
    export VELMORA_LOCAL_RUN="$$-$(date +%s%N)"
    local_run_write_record "$folder"
    claimed=0
  fi
  exec {lock}>&-
  return "$claimed"
}

local_run_ask_reopen() {
  DBUS_SESSION_BUS_ADDRESS=$1 timeout 20 dbus-send --session --print-reply --reply-timeout=15000 \
    --dest="$local_run_app_service" "$local_run_app_path" "$local_run_app_interface.Reopen" >/dev/null 2>&1
}

# Whether the recorded run leaves an installed extension running, the person's service on their bus.
local_run_keeps_installed() {
  [ "$live_private" = 1 ] && echo 0 || echo 1
}

# A session bus address the run could have recorded: one local socket. (libdbus takes a list of addresses,
# and some transports start a program.)
local_run_unix_address() {
  [[ $1 =~ ^unix:[-0-9A-Za-z_/.\*%=,]+$ ]]
}

claim_or_hand_over() {
  local folder=$1 waiting_told="" deadline=""
  while ! local_run_try_claim "$folder"; do
    if [ -n "$orphans_of" ]; then
      # Killed outright: what it left would publish a second camera beside this run's, read the settings
      # this run writes, and end the PipeWire or bus this run would share with it.
      echo "An earlier run of this command (process $live_pid) ended without ending its programs: ending" \
        "them before this run starts anything."
      if ! end_whole_run "$orphans_of" "$(local_run_keeps_installed)"; then
        echo "Processes of the earlier run did not end even when killed:" \
          "$(local_run_programs "$orphans_of" "$(local_run_keeps_installed)" 1 | tr '\n' ' ')." \
          "Nothing was started; start this command again once they are gone." >&2
        exit 1
      fi
      continue
    fi
    if [ -n "$live_bus" ] && ! local_run_unix_address "$live_bus"; then
      cat >&2 <<MSG
This command already runs (process ${live_shell:-$live_pid}), but its record $folder/running names a
session bus that is not a local socket (unix:) address: $live_bus
Nothing was started or changed, and nothing was sent there. End that run (Quit in the application, Ctrl+C in
its terminal, or: kill ${live_shell:-$live_pid}) and start this command again.
MSG
      exit 1
    fi
    [ -n "$deadline" ] || deadline=$((SECONDS + ${VELMORA_HANDOVER_SECONDS:-180}))
    if [ -n "$live_bus" ]; then
      if local_run_ask_reopen "$live_bus"; then
        echo "This command already runs (process $live_pid): its window is brought to the front, and this" \
          "run ends without starting anything."
        exit 0
      fi
      # Its application may be starting, or between two copies (a relaunch): asked again for a while.
      if [ "$SECONDS" -ge "$deadline" ]; then
        cat >&2 <<MSG
This command already runs (process ${live_shell:-$live_pid}, display ${live_display:-unknown}), but its
application did not answer on that run's session bus ($live_bus).
Nothing was started or changed. Bring the window back on that run's display, or end that run (Quit in
the application, Ctrl+C in its terminal, or: kill ${live_shell:-$live_pid}) and start this command again.
MSG
        exit 1
      fi
    elif [ "$SECONDS" -ge "$deadline" ]; then
      cat >&2 <<MSG
This command already runs (process $live_pid), but its record $folder/running names no session bus
to reach its application on: it is still building or starting, or it stopped there.
Nothing was started or changed. Start this command again once its window shows, or end that run (Ctrl+C in
its terminal, or: kill $live_pid) and start this command again.
MSG
      exit 1
    elif [ -z "$waiting_told" ]; then
      echo "This command already runs (process $live_pid) and is still starting: waiting to bring its" \
        "window to the front (Ctrl+C leaves it alone)."
      waiting_told=1
    fi
    sleep 1
  done
  # No run of this command lives, but the application may run on this session bus all the same (started
  # from the desktop): that copy comes to the front, and no second camera or stand-in starts beside it.
  if [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] &&
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
      "string:$local_run_app_service" 2>/dev/null | grep -q 'boolean true'; then
    forget_run "$folder"
    if local_run_ask_reopen "$DBUS_SESSION_BUS_ADDRESS"; then
      echo "VELMORA CAMERA already runs on this session (not started by this command): its window is" \
        "brought to the front and nothing else is started. Quit it to run it here."
      exit 0
    fi
    echo "VELMORA CAMERA already runs on this session but did not answer; nothing was started or changed." \
      "Quit it (or end its process) and start this command again." >&2
    exit 1
  fi
}

record_run_session() {
  local_run_write_record "$1" "${DBUS_SESSION_BUS_ADDRESS:-}" "${DISPLAY:-${WAYLAND_DISPLAY:-}}"
}

forget_run() {
  local folder=$1 lock
  exec {lock}>"$folder/run.lock"
  flock "$lock"
  if [ -f "$folder/running" ] && grep -qx -- "mark=${VELMORA_LOCAL_RUN:-}" "$folder/running"; then
    rm -f "$folder/running"
  fi
  exec {lock}>&-
}

# The processes of our programs that carry a run's mark, whoever started them, and with <whole> the
# services the run started for itself too. Told apart by their short names first (read without starting a
# process: a machine may run thousands); never this shell.
local_run_programs() {
  local mark=$1 keep_installed=$2 whole=$3 p comm exe state
  for p in /proc/[0-9]*; do
    case ${p#/proc/} in "$$" | "$BASHPID") continue ;; esac
    read -r comm 2>/dev/null <"$p/comm" || continue
    case $comm in
      VelmoraCamera | VelmoraCameraEx* | velmora-standin | QtWebEngineProc*) ;;
      pipewire | pipewire-pulse | wireplumber | Xvfb | gnome-keyring-d | dbus-daemon | dbus-run-sessio)
        [ "$whole" = 1 ] || continue ;;
      bash)
        if [ "$whole" != 1 ] || ! grep -qz 'scripts/run-local\.sh$' "$p/cmdline" 2>/dev/null; then continue; fi ;;
      *) continue ;;
    esac
    grep -qzxF -- "VELMORA_LOCAL_RUN=$mark" "$p/environ" 2>/dev/null || continue
    # On the desktop's own bus an installed extension is the person's service, whoever started it.
    if [ "$keep_installed" = 1 ] && [[ $comm == VelmoraCameraEx* ]]; then
      exe=$(readlink "$p/exe" 2>/dev/null) || continue
      [[ $exe != */VELMORA/SystemExtensions/* ]] || continue
    fi
    # A zombie has ended already.
    read -r state 2>/dev/null <"$p/stat" || continue
    state=${state##*) }
    [ "${state%% *}" != Z ] || continue
    echo "${p#/proc/}"
  done
}

# Sends SIG<signal> to each listed process that still carries the run's mark, each held (pidfd) before it is
# asked again: one that ended after the listing leaves its id to whoever takes it next, who is left alone.
local_run_signal() {
  local signal=$1 mark=$2
  shift 2
  python3 - "$signal" "VELMORA_LOCAL_RUN=$mark" "$@" 2>/dev/null <<'PY' || true
import os, signal, sys
sig = getattr(signal, "SIG" + sys.argv[1])
mark = sys.argv[2].encode()
for pid in map(int, sys.argv[3:]):
    try:
        held = os.pidfd_open(pid)
    except OSError:
        continue
    try:
        with open(f"/proc/{pid}/environ", "rb") as environ:
            if mark in environ.read().split(b"\0"):
                signal.pidfd_send_signal(held, sig)
    except OSError:
        pass
    finally:
        os.close(held)
PY
}

# Asks, then makes; false when something is left even so.
local_run_end() {
  local left
  left=$(local_run_programs "$@")
  [ -n "$left" ] || return 0
  # shellcheck disable=SC2086
  local_run_signal TERM "$1" $left
  for _ in $(seq 1 100); do
    left=$(local_run_programs "$@")
    [ -n "$left" ] || return 0
    sleep 0.1
  done
  echo "Ending what did not end when asked: $left" >&2
  # shellcheck disable=SC2086
  local_run_signal KILL "$1" $left
  for _ in $(seq 1 50); do
    [ -n "$(local_run_programs "$@")" ] || return 0
    sleep 0.1
  done
  return 1
}

end_programs_of_this_run() {
  [ -n "${VELMORA_LOCAL_RUN:-}" ] || return 0
  local_run_end "$VELMORA_LOCAL_RUN" "${1:-0}" 0 || true
}

end_whole_run() {
  [ -n "$1" ] || return 0
  local_run_end "$1" "$2" 1
}
