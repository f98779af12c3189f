#!/usr/bin/env bash
# The layering check on small source trees: an include from a folder's own floor or one
# below passes; one from its own floor's neighbour, from above or from a folder with no
# floor fails.
set -uo pipefail
check="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-layers"
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
failures=0
expect() {
    local want="$1" file="$2" include="$3"
    rm -rf "$tree/src"
    mkdir -p "$tree/src/$(dirname "$file")" "$tree/src/sys"
    printf '#include "%s"\n' "$include" >"$tree/src/$file"
    "$check" "$tree/src" 2>/dev/null
    local got=$?
    if [[ ( "$want" == pass && $got -ne 0 ) || ( "$want" == fail && $got -eq 0 ) ]]; then
        echo "expected $want: src/$file including $include" >&2
        failures=$((failures + 1))
    fi
}
expect pass eng/a.cpp "eng/b.hpp"
expect pass eng/a.cpp "service/auth.hpp"
expect pass shell/a.cpp "app/startup.hpp"
expect pass passport/a.cpp "projects/collect.hpp"
expect fail service/a.cpp "session/session.hpp"
expect fail eng/a.cpp "session/session.hpp"
expect fail projects/a.cpp "authored/eng_freeze.hpp"
expect fail core/a.hpp "eng/eng.hpp"
expect fail sys/a.cpp "core/error.hpp"
expect fail app/a.cpp "shell/window.hpp"
expect fail extra/a.cpp "sys/fs.hpp"
exit $((failures > 0))
