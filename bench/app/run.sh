#!/usr/bin/env bash
# The app's start-up, memory and idle figures, against a throwaway keyring session, its own X server
# (xvfb-run) and the local API service.
# Usage: bench/app/run.sh [BUILD_DIR] [RUNS] [IDLE_SECONDS]   # defaults: build 10 60
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
runs=${2:-10}
idle=${3:-60}
exec "$top/scripts/with-keyring" xvfb-run -a -s "-screen 0 1920x1080x24" \
    python3 "$top/bench/app/appbench.py" "$build" "$runs" "$idle"
