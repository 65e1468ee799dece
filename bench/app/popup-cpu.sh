#!/usr/bin/env bash
# The loading animation's CPU cost: the whole window as a member sees it (the app signed in, the connect
# popup over the line's screen: bench/app/popupbench.py), the app's connect popup alone over a plain
# background, its loading indicator, and the same GIF in a bare window, each a whole process on its own
# X server (xvfb-run), drawn as the app draws, in interleaved rounds.
# Usage: bench/app/popup-cpu.sh [BUILD_DIR] [ROUNDS] [SECONDS]   # defaults: build 5 10
# POPUPCPU_SHOTS=DIR keeps a screenshot of each kind from the last round; POPUPCPU_APP=PATH also runs the
# whole window of another build of the app in each round (a before/after comparison);
# POPUPCPU_MODES="window minimal" runs only those kinds (the goal's two), alternated as ever.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
rounds=${2:-5}
seconds=${3:-10}
out=$(mktemp)
log=$(mktemp)
trap 'rm -f "$out" "$log"' EXIT
for round in $(seq "$rounds"); do
  read -ra modes <<<"${POPUPCPU_MODES:-window connect indicator minimal}"
  [ -z "${POPUPCPU_APP:-}" ] || modes+=(window-before)
  ((round % 2)) || mapfile -t modes < <(printf '%s\n' "${modes[@]}" | tac)
  for mode in "${modes[@]}"; do
    shot=
    [ -z "${POPUPCPU_SHOTS:-}" ] || { mkdir -p "$POPUPCPU_SHOTS"; shot=$POPUPCPU_SHOTS/$mode.png; }
    case $mode in
      window | window-before)
        app=$build/bin/vorka
        [ "$mode" = window ] || app=$POPUPCPU_APP
        line=$("$top/scripts/with-keyring" xvfb-run -a -s "-screen 0 1280x1024x24" \
          python3 "$top/bench/app/popupbench.py" "$build" "$app" "$seconds" ${shot:+"$shot"} 2>/dev/null |
          grep '^cpu_ms_per_s=')
        ;;
      *)
        # The whole window's frames are counted from the scene graph's line per frame (popupbench.py),
        # which the app writes to a log file: these pay for the same line written to a file of the same
        # folder, so that both sides carry the same instrument.
        line=$(QT_LOGGING_RULES=qt.scenegraph.time.renderloop=true \
          xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bin/vorka-bench-popup-cpu" "$mode" "$seconds" \
          ${shot:+"$shot"} 2>"$log" | grep '^cpu_ms_per_s=')
        ;;
    esac
    echo "round $round $mode $line"
    echo "$mode $line" >>"$out"
  done
done
python3 - "$out" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    mode, *fields = line.split()
    values = dict(f.split("=") for f in fields)
    rows.setdefault(mode, []).append((float(values["cpu_ms_per_s"]), float(values["frames_per_s"])))
print("\nmedians (range), CPU ms a second and frames a second:")
for mode, values in rows.items():
    cpu = [c for c, _ in values]
    fps = [f for _, f in values]
    print(f"  {mode:13s} {statistics.median(cpu):6.1f} ms/s ({min(cpu):.1f}-{max(cpu):.1f}), "
          f"{statistics.median(fps):5.1f} frames/s")
# The goal's figure: the whole window against the bare GIF, round by round (each kind runs once a round);
# the other build's window likewise, when there is one.
for window in ("window", "window-before"):
    if window in rows and "minimal" in rows:
        ratios = [w / m for (w, _), (m, _) in zip(rows[window], rows["minimal"])]
        print(f"{window} / minimal, round by round: " + ", ".join(f"{r:.2f}" for r in ratios))
        print(f"  median {statistics.median(ratios):.2f}, {sum(r > 1.3 for r in ratios)} of {len(ratios)} over 1.3")
PY
