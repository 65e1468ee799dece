#!/usr/bin/env bash
# The app's CPU per page while the service list and the notice list are scrolled to their ends,
# against a throwaway keyring session, its own X server (xvfb-run) and the local API service.
# Usage: bench/app/lists.sh [BUILD_DIR] [ROWS] [MAX_PAGES]   # defaults: build 1000 1000
# LISTBENCH_APP=PATH runs another build of the window (a before/after comparison).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
rows=${2:-1000}
pages=${3:-1000}
exec "$top/scripts/with-keyring" xvfb-run -a -s "-screen 0 1920x1080x24" \
    python3 "$top/bench/app/listbench.py" "$build" "${LISTBENCH_APP:-$build/bin/vorka}" "$rows" "$pages"
