#!/usr/bin/env bash
# The build script's package lists and benchmark loop, with the script
# sourced so that only its lists and functions are defined.
#   ScriptTest.sh VELMAR_SH
# The package half needs the packages installed (velmar.sh test installs
# them before it runs the tests): it skips (77) where some are missing,
# except under CI=true.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=cannot-run.sh
source "$here/cannot-run.sh"
# shellcheck source=../scripts/velmar.sh
source "$1"

fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Only the benchmark programs run, and the loop goes on past the folders
# the build leaves beside them.
bench="$work/bench"
mkdir -p "$bench/velmar-bench-engine_autogen" "$bench/velmar-bench-batch_autogen"
for name in engine batch; do
    printf '#!/bin/sh\necho %s >>"%s"\n' "$name" "$work/ran" >"$bench/velmar-bench-$name"
    chmod +x "$bench/velmar-bench-$name"
done
printf 'not a program\n' >"$bench/velmar-bench-notes.txt"
# In a shell of its own, with the script's own options.
status=0
bash -c 'set -euo pipefail; source "$1"; run_benchmarks "$2"' run "$1" "$bench" || status=$?
[ $status -eq 0 ] || fail "run_benchmarks ended with $status"
ran=$(sort "$work/ran" | tr '\n' ' ')
[ "$ran" = "batch engine " ] || fail "ran: $ran"

# Every name is a real package: dpkg-query never reports a virtual name
# installed, so the script would install it again on every call. A name
# that is not installed but that an installed package provides is one.
mapfile -t missing < <(missing_packages "${BUILD_PKGS[@]}" "${TEST_PKGS[@]}")
installed=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package} ${Provides}\n' 2>/dev/null | awk '$1 == "ii"')
for p in "${missing[@]}"; do
    provider=$(awk -v name="$p" '{
            for (i = 3; i <= NF; ++i) { field = $i; sub(/,$/, "", field); if (field == name) { print $2; exit } }
        }' <<<"$installed")
    [ -z "$provider" ] || fail "$p is a virtual package, provided by $provider: name that"
done

[ ${#missing[@]} -eq 0 ] || cannot "not installed: ${missing[*]}"

# With everything installed, need asks apt-get for nothing and says nothing.
mkdir -p "$work/bin"
printf '#!/bin/sh\necho "apt-get $*" >>"%s"\n' "$work/apt-calls" >"$work/bin/apt-get"
chmod +x "$work/bin/apt-get"
said=$(PATH="$work/bin:$PATH" SUDO="" need "${BUILD_PKGS[@]}" "${TEST_PKGS[@]}" 2>&1)
[ ! -e "$work/apt-calls" ] || fail "need ran: $(cat "$work/apt-calls")"
[ -z "$said" ] || fail "need said: $said"
echo "ok"
