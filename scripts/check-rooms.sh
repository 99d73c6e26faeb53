#!/usr/bin/env bash
# Our own includes point only the allowed ways between the rooms (docs/architecture.md, "Allowed
# directions"). Every target shares the project root as include path, so the compiler alone would accept
# any of them: the build runs this when an include changed and fails with the offending lines.
#  - a room includes only the rooms it may (by the folder named in the quoted include);
#  - the project's own files are named from the root in quotes: no angle brackets, no "../";
#  - the system headers of GStreamer, PipeWire, GLib/GIO, D-Bus and libsecret only below platform/ (and in
#    the test peers, which play the other side of a call).
# One grep and one awk over the whole tree, so it takes well under a second.
# With --stamp FILE (the build) the include lines are kept in FILE after a clean pass, and an edit that
# changed none of them is through after the grep.
set -uo pipefail
stamp=
if [ "${1:-}" = --stamp ]; then
    stamp=$(realpath -m "$2")
fi
cd "$(dirname "$0")/.."

includes=$(grep -rnE --include='*.cpp' --include='*.h' --include='*.c' \
    '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' app platform extension standin tests bench fuzz | LC_ALL=C sort)
# What the stamp keeps: the rules' own text and the include lines without their line numbers.
key="$(sha1sum "$0" | cut -c1-40)"$'\n'"$(sed -E 's/^([^:]*):[0-9]+:/\1:/' <<<"$includes")"
if [ -n "$stamp" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$key" ]; then
    exit 0
fi

printf '%s\n' "$includes" | LC_ALL=C awk '
function roomOf(file) {
    if (file == "app/main.cpp") { room = "the entry point"; allowed = "app/ platform/"; return 1 }
    if (file ~ /^app\/core\/views\//) { room = "app/core/views"; allowed = "app/core/views/ platform/"; return 1 }
    if (file ~ /^app\/core\/logging\//) { room = "app/core/logging"; allowed = "app/core/logging/ platform/"; return 1 }
    if (file ~ /^app\/core\/rest\//) {
        room = "app/core/rest"; allowed = "app/core/rest/ app/core/logging/ platform/"; return 1
    }
    if (file ~ /^app\/shell\//) { room = "app/shell"; allowed = "app/ platform/"; return 1 }
    if (file ~ /^app\/shared\//) {
        room = "app/shared"; allowed = "app/shared/ app/core/views/ app/core/logging/ app/core/rest/ platform/"
        return 1
    }
    if (file ~ /^app\/core\//) { room = "app/core"; allowed = ""; return 2 }
    if (file ~ /^app\//) {
        sub_ = file; sub(/^app\//, "", sub_); sub(/\/.*/, "", sub_)
        room = "app/" sub_ " (a subsystem)"
        allowed = "app/shared/ app/core/views/ app/core/logging/ app/core/rest/ app/<subsystem>/ platform/"
        return 1
    }
    if (file ~ /^extension\//) { room = "extension"; allowed = "extension/ platform/"; return 1 }
    if (file ~ /^platform\//) { room = "platform"; allowed = "platform/"; return 1 }
    if (file ~ /^standin\//) { room = "standin"; allowed = "standin/"; return 1 }
    room = ""; allowed = ""; return 0
}
function fail(msg) { print msg; status = 1 }
{
    # grep -n prints file:line:text; a path holds no colon here.
    file = $0; sub(/:.*/, "", file)
    rest = substr($0, length(file) + 2)
    line = rest; sub(/:.*/, "", line)
    text = substr(rest, length(line) + 2)
    quoted = (text ~ /^[[:space:]]*#[[:space:]]*include[[:space:]]*"/)
    target = text
    sub(/^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]/, "", target)
    sub(/[>"].*$/, "", target)
    where = file ":" line ": error: "
    if (index(target, "../") > 0 || target ~ /^\.\.?\//) {
        fail(where "\"" target "\" climbs folders: name our files from the root, e.g. \"app/...\"")
        next
    }
    if (!quoted && target ~ /^(app|platform|extension|standin|tests|bench|fuzz)\//) {
        fail(where "<" target "> names our own file in angle brackets: use \"" target "\"")
        next
    }
    if (!quoted && file ~ /^(app|extension|standin)\// &&
        target ~ /^(gst|pipewire|spa|glib|gio|gobject|dbus|libsecret)\/|^(glib|glib-object|gio)\.h$|^dbus\.h$/) {
        fail(where "<" target "> is a system header only platform/ may include (wrap it there)")
        next
    }
    k = roomOf(file)
    if (k == 2) {
        if (!(file in warned)) fail(file ": error: app/core keeps its sources in its rooms (views, logging, rest)")
        warned[file] = 1
        next
    }
    if (k != 1 || !quoted) next
    # Only our own folders are ruled; generated names pass.
    if (target !~ /^(app|platform|extension|standin|tests|bench|fuzz)\//) next
    n = split(allowed, prefixes, " ")
    ok = 0
    for (i = 1; i <= n; i++) {
        p = prefixes[i]
        if (p == "app/<subsystem>/") {
            if (target ~ /^app\// && target !~ /^app\/(core|shell)\//) ok = 1
        } else if (substr(target, 1, length(p)) == p) ok = 1
    }
    if (!ok)
        fail(where room " may not include \"" target "\" (it may include: " allowed "; see docs/architecture.md, Allowed directions)")
}
END { exit status }
' || exit 1
if [ -n "$stamp" ]; then
    printf '%s' "$key" >"$stamp"
fi
