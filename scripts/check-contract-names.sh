#!/usr/bin/env bash
# Every name in platform/foundation/ContractNames.h appears as a string literal in exactly one source file
# of the programs (app, extension, platform), comments aside. Prints "<files> <name>" per name and fails
# when any count is not 1.
set -uo pipefail
cd "$(dirname "$0")/.."
status=0
for name in $(grep -oE '"[^"]+"' platform/foundation/ContractNames.h | tr -d '"'); do
    count=$(grep -rlF --include='*.cpp' --include='*.h' "\"$name\"" app extension platform |
        while read -r file; do
            grep -F "\"$name\"" "$file" | grep -qvE '^\s*//' && echo "$file"
            true
        done | wc -l)
    echo "$count $name"
    [ "$count" -eq 1 ] || status=1
done
exit $status
