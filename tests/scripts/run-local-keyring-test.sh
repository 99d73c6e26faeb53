#!/usr/bin/env bash
# The run command's keyring outlives the run: an item stored during one run (as a sign-in stores its
# tokens) is read in the next, each run on a private session bus of its own as run-local.sh makes it; the
# folder it is kept in and everything in it are the person's alone, whatever the umask.
set -euo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
state="$work/data/VELMORA/run-local"

# One run: the keyring started as run-local.sh starts it, the command given against it, the keyring ended.
run() {
  dbus-run-session -- bash -c '
    set -euo pipefail
    source "$1/scripts/local-keyring.sh"
    start_local_keyring "$2"
    shift 2
    status=0
    "$@" || status=$?
    kill "$keyring_pid"
    wait "$keyring_pid" 2>/dev/null || true
    exit "$status"' _ "$root" "$state" "$@"
}

umask 000
run bash -c 'printf %s kept-refresh-token |
  secret-tool store --label="run-local test" service velmora-run-local-test account refreshToken'
got=$(run secret-tool lookup service velmora-run-local-test account refreshToken || true)
if [ "$got" != "kept-refresh-token" ]; then
  echo "FAIL: the item stored in the first run reads '$got' in the second (kept in $state)"
  exit 1
fi
open=$(find "$state" -perm /077 -printf '%m %p\n')
if [ -n "$open" ]; then
  echo "FAIL: open to others:"
  echo "$open"
  exit 1
fi
[ -s "$state/keyring-password" ] && [ -n "$(ls -A "$state/keyring")" ] || { echo "FAIL: nothing kept in $state"; exit 1; }
echo "PASS: the keyring in $state kept the item between two runs"
