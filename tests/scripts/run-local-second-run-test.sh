#!/usr/bin/env bash
# A second run of the run command that cannot reach the first says so and what to do, and changes nothing:
# no settings written, nothing started, the first run's record left as it was; so does one whose record
# names no bus it could use. A record whose run has
# ended, or whose process id now belongs to another process, holds nobody back. The record is the
# person's alone.
set -euo pipefail
root=$1
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/runtime"
unset XDG_CONFIG_HOME
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
state="$XDG_DATA_HOME/VELMORA/run-local"
settings="$XDG_STATE_HOME/velmora-standin/config/VELMORA/velmora.conf"
mkdir -p "$state" "$(dirname "$settings")"
echo "; the first run's" >"$settings"
fail() {
  echo "FAIL: $*"
  exit 1
}

# The first run: a living process that holds the record, on a session bus where no application answers.
sleep 600 &
first=$!
pids+=("$first")
{ read -r bus && read -r bus_pid; } < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
pids+=("$bus_pid")
write_record() {
  (
    source "$root/scripts/local-run.sh"
    VELMORA_RUN_PID=$first VELMORA_LOCAL_RUN="$first-test"
    local_run_write_record "$state" "$1" ":99"
  )
}
# The second run, as a person starts it in a terminal without a desktop: its output in output, its exit
# status in status (124 when it had to be stopped).
second_run() {
  set +e
  output=$(env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u WAYLAND_DISPLAY VELMORA_SKIP_BUILD=1 \
    VELMORA_HANDOVER_SECONDS=2 timeout 60 bash "$root/scripts/run-local.sh" 2>&1)
  status=$?
  set -e
}
changed_nothing() {
  [ "$(cat "$settings")" = "; the first run's" ] || fail "the first run's settings changed: $(cat "$settings")"
  [ "$(cat "$state/running")" = "$record" ] || fail "the first run's record changed: $(cat "$state/running")"
  left=$(ls -A "$state")
  [ "$left" = "$(printf 'run.lock\nrunning')" ] || fail "the second run wrote in $state: $left"
}
write_record "$bus"
record=$(cat "$state/running")
[ "$(stat -c %a "$state/running")" = 600 ] || fail "the record is open to others: $(stat -c %a "$state/running")"

second_run
[ "$status" = 1 ] || fail "the second run ended with $status, not 1: $output"
grep -q "did not answer" <<<"$output" || fail "the second run does not say why: $output"
grep -q "Nothing was started or changed" <<<"$output" || fail "the second run does not say what it did: $output"
grep -q "kill " <<<"$output" || fail "the second run does not say what to do: $output"
changed_nothing

# Records the second run cannot use (a bus address that is not a local socket, some of which start a
# program; no bus at all): it says so and ends, having started, sent and changed nothing.
while IFS='|' read -r recorded_bus says; do
  write_record "$recorded_bus"
  record=$(cat "$state/running")
  second_run
  [ ! -e "$work/ran" ] || fail "with bus '$recorded_bus' the second run started the program it names"
  [ "$status" = 1 ] || fail "with bus '$recorded_bus' the second run ended with $status, not 1: $output"
  grep -qF "$says" <<<"$output" || fail "with bus '$recorded_bus' the second run does not say why: $output"
  grep -q "Nothing was started or changed" <<<"$output" || fail "the second run does not say what it did: $output"
  changed_nothing
done <<CASES
unixexec:path=/usr/bin/touch,argv0=touch,argv1=$work/ran|not a local socket (unix:) address
unix:path=$work/none;unixexec:path=/usr/bin/touch,argv0=touch,argv1=$work/ran|not a local socket (unix:) address
|names no session bus
CASES

# Records that hold nobody back: the run's process has ended; its id is another process's now.
claimable() {
  (
    source "$root/scripts/local-run.sh"
    local_run_try_claim "$state" && grep -qx "pid=$$" "$state/running"
  )
}
kill "$first"
wait "$first" 2>/dev/null || true
claimable || fail "a record whose run ended holds the next run back"
sleep 600 &
pids+=("$!")
sed -i "s/^pid=.*/pid=$!/" "$state/running"
claimable || fail "a record whose process id is another process's now holds the next run back"
[ "$(stat -c %a "$state")" = 700 ] && [ -z "$(find "$state" -perm /077)" ] ||
  fail "open to others: $(find "$state" -perm /077 -printf '%m %p\n')"
echo "PASS: the second run that could not reach the first changed nothing; stale records hold nobody back"
