#!/usr/bin/env bash
# Tunnel benchmark in the namespace bed (root): time from connect to CONNECTED through the
# adapter next to a bare openvpn client on the same profile, and iperf3 throughput through
# each. Prints medians and the ratios adapter / bare. Not part of the test run.
#   bench/openvpn/run.sh BUILD_DIR [RUNS]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: run.sh BUILD_DIR [RUNS]}" && pwd)
runs=${2:-10}
name=vkbench$$
dir=/tmp/vorka-bench-$$
bed="$top/tests/e2e/bed.sh"
client="$build/bin/vorka-openvpn-bench-client"
helper="$build/bin/vorka-openvpn-up"
iperf_pid=""

cleanup() {
  if [ -n "$iperf_pid" ]; then kill "$iperf_pid" 2>/dev/null || true; fi
  "$bed" stop "$name" "$dir" >/dev/null 2>&1 || true
}
trap cleanup EXIT

"$bed" start "$name" "$dir" >/dev/null
# shellcheck disable=SC1091
. "$dir/bed.env"
in_client() { ip netns exec "$BED_CLIENT_NS" "$@"; }
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

ours_connect() {
  in_client "$client" "$BED_PROFILE" "$BED_PASSWORD_FILE" "$helper" "$dir/run" "$BED_RESOLV_CONF" "${1:-0}"
}

# Both sides timed inside the same harness, from spawning the engine to the engine's own signal
# that the tunnel is up, read from its output pipe; bare openvpn configures the device itself.
bare_connect_ms() {
  in_client "$client" --bare "$BED_PROFILE" "$BED_PASSWORD_FILE"
}

# A bare client held up for the throughput rounds.
bare_start() {
  rm -f "$dir/bare.log" "$dir/bare.pid"
  in_client /usr/sbin/openvpn --config "$BED_PROFILE" --auth-user-pass "$BED_PASSWORD_FILE" \
    --daemon vorka-bench-bare --log "$dir/bare.log" --writepid "$dir/bare.pid"
  for _ in $(seq 600); do
    grep -q "Initialization Sequence Completed" "$dir/bare.log" 2>/dev/null && return 0
    sleep 0.005
  done
  return 1
}
bare_stop() {
  local pid
  pid=$(cat "$dir/bare.pid" 2>/dev/null || true)
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -KILL "$pid" 2>/dev/null || true
}

echo "spawn to CONNECTED, $runs interleaved runs each (ms):"
ours=(); bare=(); ratios=()
for _ in $(seq "$runs"); do
  o=$(ours_connect 0)
  b=$(bare_connect_ms)
  ours+=("$o"); bare+=("$b")
  ratios+=("$(awk -v a="$o" -v b="$b" 'BEGIN {printf "%.3f", a / b}')")
done
ours_median=$(printf '%s\n' "${ours[@]}" | median)
bare_median=$(printf '%s\n' "${bare[@]}" | median)
ratio_median=$(printf '%s\n' "${ratios[@]}" | median)
echo "  adapter: median $ours_median  (${ours[*]})"
echo "  bare:    median $bare_median  (${bare[*]})"
echo "  ratio adapter/bare, median of the pairs: $ratio_median  (${ratios[*]})"

ip netns exec "$BED_SERVER_NS" iperf3 -s -B "$BED_TUNNEL_SERVER" >/dev/null 2>&1 &
iperf_pid=$!
sleep 0.5
throughput() { in_client iperf3 -c "$BED_TUNNEL_SERVER" -t 3 -f m | awk '/receiver/ {print $7}'; }

# Alternating rounds, so that a drift of the machine touches both alike.
ours_t=(); bare_t=()
for _ in 1 2 3; do
  ours_connect 5 >/dev/null &
  ours_pid=$!
  sleep 1
  ours_t+=("$(throughput)")
  wait "$ours_pid"
  bare_start
  bare_t+=("$(throughput)")
  bare_stop
done
ours_mbit=$(printf '%s\n' "${ours_t[@]}" | median)
bare_mbit=$(printf '%s\n' "${bare_t[@]}" | median)
echo "iperf3 through the tunnel, 3 rounds of 3 s (Mbit/s):"
echo "  adapter: median $ours_mbit  (${ours_t[*]})"
echo "  bare:    median $bare_mbit  (${bare_t[*]})"
awk -v a="$ours_mbit" -v b="$bare_mbit" 'BEGIN {printf "  ratio adapter/bare: %.2f\n", a / b}'
