#!/usr/bin/env bash
# Click on connect to the connected look (root): the window, vorka-vpnd, the local API service and
# a real openvpn server in the tunnel bed's namespaces, as the demo runs them; the window on its own
# X server with the trace on (VORKA_TRACE), clicked with real pointer events. Each round also times
# a bare openvpn on the same profile.
# Usage: bench/app/connect.sh [BUILD_DIR] [ROUNDS]   # defaults: build 7
# CONNECTBENCH_APP=PATH runs another build of the window (a before/after comparison) against the
# same stack; CONNECTBENCH_KEEP=DIR keeps the logs and the trace. CONNECTBENCH_CONNECTED_SECONDS=N
# also counts the window's wake-ups and CPU time over N s connected on the detail screen. Every
# thread the window starts is logged (a preloaded library); CONNECTBENCH_THREAD_STACKS=1 prints where
# each round's threads were started from; CONNECTBENCH_IDLE_BEFORE=S leaves the window idle S seconds
# before each connect click.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
rounds=${2:-7}
bin=$build/bin
[ "$(id -u)" = 0 ] || { echo "connect bench: needs root (network namespaces)" >&2; exit 1; }

work=$(mktemp -d /tmp/vorka-connectbench.XXXXXX)
chmod 700 "$work"
bed_name="vkcb$$"
pids=()
xvfb_pid=

cleanup() {
  local rc=$? pid
  trap - EXIT INT TERM
  # Newest first: the window before vpnd (which then stops its tunnel), vpnd before the service.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[i]}
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  "$top/tests/e2e/bed.sh" stop "$bed_name" "$work/bed" >/dev/null 2>&1 || true
  if [ -n "$xvfb_pid" ]; then
    kill -TERM "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  if [ -n "${CONNECTBENCH_KEEP:-}" ]; then
    mkdir -p "$CONNECTBENCH_KEEP"
    cp "$work"/*.log "$work"/*.out "$CONNECTBENCH_KEEP/" 2>/dev/null || true
  fi
  rm -rf "$work"
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

wait_for() { # what, seconds, command...
  local what=$1 seconds=$2
  shift 2
  for _ in $(seq $((seconds * 10))); do
    "$@" && return 0
    sleep 0.1
  done
  echo "connect bench: $what did not come up; see $work" >&2
  return 1
}

"$top/tests/e2e/bed.sh" start "$bed_name" "$work/bed" >/dev/null
# shellcheck disable=SC1091
. "$work/bed/bed.env"
in_client() { ip netns exec "$BED_CLIENT_NS" "$@"; }

# The demo's member and lines; its OpenVPN line served by the bed's server. The line is dynamic so
# that each disconnect tells the service, and the next click connects without the "used on another
# device" question.
python3 - "$top/scripts/demo/state.json" "$work/state.json" "$BED_SERVER_ADDR" "$BED_USER" \
  "$BED_PASSWORD_FILE" "$BED_PROFILE" <<'PY'
import json, sys
source, target, server, user, password_file, profile = sys.argv[1:]
state = json.load(open(source))
state["members"][0]["password"] = "bench-only"
state["refreshTokens"] = {"RT-bench-demo": "demo"}
for line in state["lines"]:
    if line["subId"] == "S7000001":
        line["srvType"] = "dynamic"
        line["connect"] = {"sip": server, "aid": user, "apw": open(password_file).read().split("\n")[1],
                           "ovpn": open(profile).read()}
json.dump(state, open(target, "w"), ensure_ascii=False, indent=1)
PY
chmod 600 "$work/state.json"
in_client "$bin/vorka-local-service" --state "$work/state.json" --info "$work/service.json" \
  --log "$work/service-requests.log" >"$work/service.out" 2>&1 &
pids+=($!)
wait_for "vorka-local-service" 20 test -s "$work/service.json"
read -r port ca_file < <(python3 -c 'import json,sys; i=json.load(open(sys.argv[1])); print(i["port"], i["caFile"])' \
  "$work/service.json")

mkdir -m 700 "$work/run" "$work/state"
mkdir -m 711 "$work/handoff"
VORKA_CA_FILE=$ca_file in_client "$bin/vorka-vpnd" --socket "$work/run/vpnd.sock" --socket-mode 660 \
  --group root --state-dir "$work/state" --handoff-dir "$work/handoff" --provider "$bin/vorka-provider" \
  --resolv-conf "$BED_RESOLV_CONF" --api-base-url "https://127.0.0.1:$port" >"$work/vpnd.log" 2>&1 &
pids+=($!)
wait_for "vorka-vpnd" 20 test -S "$work/run/vpnd.sock"

display=
for n in $(seq 140 180); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
done
[ -n "$display" ] || { echo "connect bench: no free X display number" >&2; exit 1; }
Xvfb "$display" -screen 0 1440x960x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
wait_for "Xvfb" 20 test -e "/tmp/.X11-unix/X${display#:}"

# Signed in as a member who ticked automatic sign-in, so the window opens on the home screen.
# shellcheck disable=SC2016 # the inner shell expands its own arguments
in_client env -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR VORKA_API_HOST="127.0.0.1:$port" \
  VORKA_CA_FILE="$ca_file" VORKA_VPND_SOCKET="$work/run/vpnd.sock" VORKA_HANDOFF_DIR="$work/handoff" \
  QTWEBENGINE_DISABLE_SANDBOX=1 TMPDIR="$work" DISPLAY="$display" QT_QPA_PLATFORM=xcb VORKA_TRACE=1 \
  VORKA_BENCH_THREAD_LOG="$work/threads.log" VORKA_BENCH_THREAD_STACKS="${CONNECTBENCH_THREAD_STACKS:-}" \
  "$top/scripts/with-keyring" sh -c '"$1" RT-bench-demo demo main && exec env LD_PRELOAD="$3" "$2"' seed \
  "$bin/vorka-bench-app-seed" "${CONNECTBENCH_APP:-$bin/vorka}" "$bin/vorka-bench-thread-starts.so" \
  >"$work/app.out" 2>"$work/app.log" &
pids+=($!)

# The window is looked for among the descendants of the command just started, never by its name alone.
DISPLAY=$display CONNECTBENCH_APP_PATH="${CONNECTBENCH_APP:-$bin/vorka}" CONNECTBENCH_APP_ROOT_PID=${pids[-1]} \
  python3 "$top/bench/app/connectbench.py" "$work" "$rounds" "$BED_CLIENT_NS" \
  "$BED_TUNNEL_SERVER" "$BED_PROFILE" "$BED_PASSWORD_FILE"
