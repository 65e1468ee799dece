#!/usr/bin/env bash
# API client benchmarks: the API client against a plain libcurl program that reuses one easy
# handle per thread, both as whole processes against one local HTTPS server, run in turn round by
# round (the order flips every round), then the decode time of a 1000-row page.
# Prints for each case the median requests per second of both, the median of the per-round
# throughput ratios (APIClient / plain, above 1 means the client is faster), the median CPU time
# per request and the median number of TLS connections each run opened (the server closes a
# connection after 5 requests).
# Usage: bench/api/run.sh [build dir] [rounds] [requests per thread] [threads]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
bin=${1:-$top/build}/bin
rounds=${2:-10}
count=${3:-1000}
threads=${4:-8}
work=$(mktemp -d)
"$bin/vorka-bench-api-server" "$work/info" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/info" ] && break; sleep 0.05; done
read -r base ca < "$work/info"

# The server's "<handshakes> <resumed>" so far.
counts() {
  rm -f "$work/info.counts"
  kill -USR1 "$server"
  for _ in $(seq 200); do [ -s "$work/info.counts" ] && break; sleep 0.01; done
  cat "$work/info.counts"
}

# One timed run: appends "<wall s> <connections> <resumed> <cpu s>" to the named file.
timed() {
  local out=$1; shift
  local h0 r0 h1 r1 real user sys
  read -r h0 r0 < <(counts)
  read -r real user sys < <({ TIMEFORMAT='%R %U %S'; time "$@" > /dev/null; } 2>&1)
  read -r h1 r1 < <(counts)
  echo "$real $((h1 - h0)) $((r1 - r0)) $(echo "$user + $sys" | bc -l)" >> "$out"
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

bench_case() {
  local name=$1 n=$2 total=$3
  local ours="$work/$name.ours" plain="$work/$name.plain"
  : > "$ours"; : > "$plain"
  # One warm-up of each, not counted.
  "$bin/vorka-bench-api-client" "$base" "$ca" "$n" "$4" > /dev/null
  "$bin/vorka-bench-api-plain" "$base" "$ca" "$n" "$4" > /dev/null
  for r in $(seq "$rounds"); do
    if (( r % 2 )); then
      timed "$ours" "$bin/vorka-bench-api-client" "$base" "$ca" "$n" "$4"
      timed "$plain" "$bin/vorka-bench-api-plain" "$base" "$ca" "$n" "$4"
    else
      timed "$plain" "$bin/vorka-bench-api-plain" "$base" "$ca" "$n" "$4"
      timed "$ours" "$bin/vorka-bench-api-client" "$base" "$ca" "$n" "$4"
    fi
  done
  local ratio
  ratio=$(paste -d' ' "$ours" "$plain" | awk '{ print $5 / $1 }' | median)
  printf '%s: %d requests, %d rounds\n' "$name" "$total" "$rounds"
  local side file
  for side in APIClient plain; do
    file=$ours; [ "$side" = plain ] && file=$plain
    printf '  %-10s %6.0f requests/s, %5.1f us CPU per request, %s connections (%s resumed)\n' "$side:" \
      "$(awk -v t="$total" '{ print t / $1 }' "$file" | median)" \
      "$(awk -v t="$total" '{ print $4 * 1000000 / t }' "$file" | median)" \
      "$(awk '{ print $2 }' "$file" | median)" "$(awk '{ print $3 }' "$file" | median)"
  done
  printf '  ratio APIClient/plain throughput, median of rounds: %.2f (min %.2f, max %.2f)\n' "$ratio" \
    "$(paste -d' ' "$ours" "$plain" | awk '{ print $5 / $1 }' | sort -g | head -1)" \
    "$(paste -d' ' "$ours" "$plain" | awk '{ print $5 / $1 }' | sort -g | tail -1)"
}

bench_case sequential "$count" "$count" 1
bench_case "$threads threads" "$count" $((count * threads)) "$threads"

if [ -x "$bin/vorka-bench-api-decode" ]; then "$bin/vorka-bench-api-decode" --benchmark_min_time=1; fi
