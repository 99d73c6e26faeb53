#!/usr/bin/env bash
# Our own includes point only the allowed ways between the rooms (docs/architecture.md, "Allowed
# directions"). Every target shares the project root as include path, so the compiler alone would accept
# any of them: the build runs this before it compiles a room and fails with the offending lines.
set -uo pipefail
cd "$(dirname "$0")/.."

status=0
while IFS= read -r file; do
    case "$file" in
    app/main.cpp) room='the entry point'; allowed='app/ platform/' ;;
    app/core/views/*) room='app/core/views'; allowed='app/core/views/ platform/' ;;
    app/core/logging/*) room='app/core/logging'; allowed='app/core/logging/ platform/' ;;
    app/core/rest/*) room='app/core/rest'; allowed='app/core/rest/ app/core/logging/ platform/' ;;
    app/core/shell/*) room='app/core/shell'; allowed='app/ platform/' ;;
    app/core/*)
        echo "$file: error: app/core keeps its sources in its rooms (views, logging, rest, shell)"
        status=1
        continue
        ;;
    app/*)
        room="${file#app/}"
        room="app/${room%%/*} (a subsystem)"
        allowed='app/core/views/ app/core/logging/ app/core/rest/ app/<subsystem>/ platform/'
        ;;
    extension/*) room='extension'; allowed='extension/ platform/' ;;
    platform/*) room='platform'; allowed='platform/' ;;
    standin/*) room='standin'; allowed='standin/' ;;
    *) continue ;;
    esac
    while IFS=: read -r line text; do
        target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<<"$text")
        # Only our own folders are ruled; Qt's, the libraries' and generated names pass.
        [[ "$target" =~ ^(app|platform|extension|standin|tests|bench|fuzz)/ ]] || continue
        ok=0
        for prefix in $allowed; do
            if [ "$prefix" = 'app/<subsystem>/' ]; then
                [[ "$target" == app/* && "$target" != app/core/* ]] && ok=1
            elif [[ "$target" == "$prefix"* ]]; then
                ok=1
            fi
        done
        [ "$ok" -eq 1 ] && continue
        echo "$file:$line: error: $room may not include \"$target\" (it may include: $allowed;" \
            "see docs/architecture.md, Allowed directions)"
        status=1
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file")
done < <(find app platform extension standin -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) | sort)
exit $status
