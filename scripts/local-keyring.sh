# Sourced by run-local.sh (and its test): the run's own Secret Service for a private session bus, which has
# no keyring of the desktop's. It is kept between runs in the folder given, so that a sign-in outlives a
# restart: the keyring under keyring/, unlocked by a password of its own in keyring-password, made on the
# first run. Folders 0700, files 0600: the person's alone.
#
# start_local_keyring <folder>: starts gnome-keyring-daemon on the session bus (its pid in keyring_pid) and
# returns once the Secret Service answers.
start_local_keyring() {
  local state=$1
  (umask 077 && mkdir -p "$state/keyring")
  chmod 700 "$state" "$state/keyring"
  if [ ! -s "$state/keyring-password" ]; then
    (umask 077 && head -c 24 /dev/urandom | base64 | tr -d '\n' >"$state/keyring-password")
  fi
  chmod 600 "$state/keyring-password"
  (
    umask 077
    XDG_DATA_HOME="$state/keyring" exec gnome-keyring-daemon --foreground --unlock --components=secrets \
      <"$state/keyring-password" >/dev/null 2>&1
  ) &
  keyring_pid=$!
  for _ in $(seq 1 50); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
      string:org.freedesktop.secrets 2>/dev/null | grep -q true && return 0
    sleep 0.1
  done
  echo "The keyring in $state/keyring did not start" >&2
  return 1
}
