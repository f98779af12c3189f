#!/usr/bin/env bash
# Times run_tests through the dev bridge against the same command run directly in the
# session workspace, with hyperfine, and prints each ratio:
#   1. the demo scenario's unittest suite, against the suite run in the workspace;
#   2. a test child writing 256 MiB to standard output, against the same child piped
#      to `cat > /dev/null`.
# The bridge side includes the HTTP call to the dev bridge and the work of the run:
# collecting and hashing the workspace, the limits, the environment, the reading of
# both outputs, the activity log and its forwarding to the (fake) platform.
# Run by hand: bench/run_tests_bench.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUORIN_BUILD_DIR:-$root/build}"
runs="${QUORIN_BENCH_RUNS:-15}"
for tool in hyperfine curl python3; do
    command -v "$tool" >/dev/null || { echo "run_tests_bench: $tool is missing (scripts/bootstrap installs it)" >&2; exit 2; }
done

tmp="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT
export HOME="$tmp" XDG_DATA_HOME="$tmp/.local/share" XDG_CONFIG_HOME="$tmp/.config" QUORIN_CREDENTIAL_STORE=memory

# Starts a program that prints "listening http://127.0.0.1:PORT/" first and sets `port`.
# Not in a subshell, so that the exit handler knows the process to end.
start() {
    local out="$tmp/$1.out"
    "$2" --port 0 > "$out" &
    pids+=($!)
    for _ in $(seq 100); do
        port="$(sed -n 's|^listening http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$out" 2>/dev/null | head -1)"
        [[ -n "$port" ]] && return
        sleep 0.05
    done
    echo "run_tests_bench: $2 did not start" >&2
    exit 1
}

start platform "$build/quorin-fake-platform"
export QUORIN_PLATFORM_URL="http://127.0.0.1:$port" QUORIN_SUPABASE_URL="http://127.0.0.1:$port" \
    QUORIN_SUPABASE_ANON_KEY=fake-anon-key
start bridge "$build/quorin-devbridge"
bridge_port="$port"
bridge="http://127.0.0.1:$bridge_port/ipc"
call() { curl -sf -X POST -H 'Content-Type: application/json' --data "$2" "$bridge/$1" > /dev/null; }

call auth_sign_in_password '{"email":"candidate@example.com","password":"correct horse battery"}'
call accept_invitation_by_id '{"invitationId":"inv-sim-0001","organizationName":"Acme Retail","simulationTitle":"Checkout latency regression"}'
call accept_consent '{}'
call begin_session '{}'
workspace="$XDG_DATA_HOME/dev.quorin.desktop/sessions/sim-demo-0001"
[[ -d "$workspace" ]] || { echo "run_tests_bench: the session did not begin" >&2; exit 1; }

# What the run gives the child, so both sides start the same program the same way.
direct_env="env -i PATH=/usr/local/bin:/usr/bin:/bin PYTHONDONTWRITEBYTECODE=1 PYTHONNOUSERSITE=1 HOME=$HOME"
# The call is written straight to the bridge's socket by the shell hyperfine starts, so
# the bridge's side is not charged with the start of an HTTP client program.
run_tests="exec 3<>/dev/tcp/127.0.0.1/$bridge_port; printf 'POST /ipc/run_tests HTTP/1.1\\r\\nHost: 127.0.0.1\\r\\nContent-Type: application/json\\r\\nContent-Length: 2\\r\\nConnection: close\\r\\n\\r\\n{}' >&3; cat <&3 > /dev/null"

compare() {
    local name="$1" direct="$2"
    hyperfine --shell=bash --warmup 2 --runs "$runs" --export-json "$tmp/$name.json" \
        -n "run_tests through the dev bridge" "$run_tests" -n "directly in the workspace" "$direct" >&2
    python3 - "$tmp/$name.json" "$name" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
ours, floor = results[0]["mean"], results[1]["mean"]
print(f"{sys.argv[2]}: run_tests {ours * 1000:.1f} ms, direct {floor * 1000:.1f} ms, ratio {ours / floor:.2f}x")
PY
}

compare "unittest suite" "cd $workspace && $direct_env python3 -m unittest discover -s tests"
printf '%s' '["/usr/bin/head","-c","268435456","/dev/zero"]' > "$workspace/.quorin/test-command.json"
compare "256 MiB to stdout" "cd $workspace && $direct_env /usr/bin/head -c 268435456 /dev/zero | cat > /dev/null"
