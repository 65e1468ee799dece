#!/usr/bin/env bash
# API benchmarks: requests per second of the API client next to curl doing the same requests
# against one local HTTPS server, and the decode time of a 1000-row page.
# Usage: bench/api/run.sh [build dir] [requests]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
bin=${1:-$top/build}/bin
count=${2:-500}
work=$(mktemp -d)
"$bin/vorka-bench-api-server" "$work/info" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/info" ] && break; sleep 0.05; done
read -r base ca < "$work/info"
url="$base/api/v1/config/info"

# curl gets the same URL <count> times in one process, reusing its connection as the client does.
urls=()
for _ in $(seq "$count"); do urls+=("$url"); done
printf 'url = "%s"\noutput = "/dev/null"\n' "${urls[@]}" > "$work/curl.cfg"

time_of() { local s e; s=$(date +%s.%N); "$@" > /dev/null; e=$(date +%s.%N); echo "$e - $s" | bc -l; }
ours=$(time_of "$bin/vorka-bench-api-client" "$base" "$ca" "$count")
theirs=$(time_of curl -s --http1.1 --cacert "$ca" -H 'Content-Type: application/json' -K "$work/curl.cfg")
printf 'requests: %d\nAPIClient: %.0f requests/s\ncurl:      %.0f requests/s\nratio (APIClient/curl throughput): %.2f\n' \
  "$count" "$(echo "$count / $ours" | bc -l)" "$(echo "$count / $theirs" | bc -l)" "$(echo "$theirs / $ours" | bc -l)"

"$bin/vorka-bench-api-decode" --benchmark_min_time=1
