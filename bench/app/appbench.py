#!/usr/bin/env python3
"""The app's start-up, memory and idle figures; run through bench/app/run.sh (inside its own
keyring session and X server).

    appbench.py BUILD_DIR RUNS IDLE_SECONDS
"""
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

import waiting
import wakeups
import xinput

build, runs, idle_seconds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
top = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
binary = lambda name: os.path.join(build, "bin", name)
FIRST_NOTICE = (611, 148)  # screen point of the home screen's first notice row
MEMBER = ("RT-sample-main01", "main01", "main")  # the sample main member of the service's state file


def wait_for(what, check, limit=60.0):
    return waiting.wait_for(what, check, limit, every=0.05, who="appbench")


def start_service(work):
    state = os.path.join(work, "state.json")
    shutil.copy(os.path.join(top, "tests", "support", "local-service-state.json"), state)
    info, log = os.path.join(work, "info.json"), os.path.join(work, "requests.log")
    service = subprocess.Popen([binary("vorka-local-service"), "--state", state, "--info", info, "--log", log],
                               stdout=subprocess.DEVNULL)
    wait_for("the local service", lambda: os.path.exists(info))
    with open(info) as f:
        return service, json.load(f), log


def first_frame_ms(command, env):
    begin = time.perf_counter()
    process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = "-"
    while line and line.strip() != "first frame":  # the app logs to its output too
        line = process.stdout.readline()
    elapsed = (time.perf_counter() - begin) * 1000
    process.wait(timeout=30)
    if not line:
        sys.exit(f"appbench: {command[0]} ended without a first frame")
    return elapsed


def rollup(pid):
    with open(f"/proc/{pid}/smaps_rollup") as f:
        return {l.split()[0].rstrip(":"): int(l.split()[1]) for l in f if l.split()[0].endswith(":")}


def pss_kb(pid):
    return rollup(pid).get("Pss", 0)


def private_kb(pid):
    """What only this process holds (USS): steadier than PSS, which moves with whoever else maps
    the same libraries."""
    figures = rollup(pid)
    return figures.get("Private_Clean", 0) + figures.get("Private_Dirty", 0)


def pss_by_mapping(pid, top=8):
    """The largest PSS shares by what is mapped: a file, [heap], or anonymous memory."""
    shares, name = {}, None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            fields = line.split()
            if "-" in fields[0] and len(fields) >= 5 and not fields[0].endswith(":"):
                name = os.path.basename(fields[5]) if len(fields) > 5 else "[anonymous]"
            elif fields[0] == "Pss:":
                shares[name] = shares.get(name, 0) + int(fields[1])
    return sorted(((kb, n) for n, kb in shares.items()), reverse=True)[:top]


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except (OSError, ValueError, IndexError):
                pass
    out, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            out.append(child)
            todo.append(child)
    return out


def trace_marks(path, since):
    """The app's trace lines from `since` on (CLOCK_MONOTONIC ns): [(name, ns)]."""
    marks = []
    with open(path, errors="replace") as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 3 and fields[0] == "trace" and fields[2].isdigit() and int(fields[2]) >= since:
                marks.append((fields[1], int(fields[2])))
    return marks


def first_notice(env, work, request_log, home_requests, display):
    """One app start, signed in, on the home screen: a real click on the first notice, timed to the
    frame that shows the loading layer and to the frame that shows the notice's body, with the
    longest time between two frames in between (the window drew, and took input, in none of it)."""
    out = os.path.join(work, "notice.out")
    open(request_log, "w").close()
    app = subprocess.Popen([binary("vorka")], env=dict(env, VORKA_TRACE="1", VORKA_TRACE_FRAMES="1"),
                           stdout=open(out, "w"), stderr=subprocess.DEVNULL)
    try:
        wait_for("the home screen's requests", home_requests)
        time.sleep(3)  # the home screen drawn and idle
        clicked = time.monotonic_ns()
        display.click(*FIRST_NOTICE)
        wait_for("the notice's body on screen", lambda: any(n == "notice-body" for n, _ in trace_marks(out, clicked)))
        marks = trace_marks(out, clicked)
        cover = next(at for n, at in marks if n == "notice-cover")
        body = next(at for n, at in marks if n == "notice-body")
        swaps = [clicked] + [at for n, at in marks if n == "swap" and at <= body] + [body]
        gap = max(b - a for a, b in zip(swaps, swaps[1:]))
        return (cover - clicked) / 1e6, (body - clicked) / 1e6, gap / 1e6
    finally:
        app.send_signal(signal.SIGTERM)
        try:
            app.wait(timeout=20)
        except subprocess.TimeoutExpired:
            app.kill()
            app.wait()


def median_line(name, values):
    return f"{name}: median {statistics.median(values):.1f} (min {min(values):.1f}, max {max(values):.1f})"


def main():
    work = tempfile.mkdtemp(prefix="vorka-appbench.")
    service, info, request_log = start_service(work)
    env = dict(os.environ, VORKA_API_HOST=info["baseURL"].split("://", 1)[1], VORKA_CA_FILE=info["caFile"])
    if os.geteuid() == 0:
        env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"  # the web engine refuses its sandbox as root
    app_process = None
    try:
        # Start to first frame, the two programs in turn, the order flipping every round.
        frame_env = dict(env, VORKA_EXIT_AT_FIRST_FRAME="1")
        app, minimal, ratios = [], [], []
        for _ in range(2):  # warm-up: caches, fonts
            first_frame_ms([binary("vorka")], frame_env)
            first_frame_ms([binary("vorka-bench-app-minimal")], frame_env)
        for round in range(runs):
            pair = {}
            for which in (("app", "minimal") if round % 2 == 0 else ("minimal", "app")):
                command = [binary("vorka" if which == "app" else "vorka-bench-app-minimal")]
                pair[which] = first_frame_ms(command, frame_env)
            app.append(pair["app"])
            minimal.append(pair["minimal"])
            ratios.append(pair["app"] / pair["minimal"])
        print(f"start to first frame, {runs} interleaved rounds (ms)")
        print("  " + median_line("app", app))
        print("  " + median_line("minimal Qt Quick window", minimal))
        print("  " + median_line("app / minimal, per round", ratios))

        # Signed in on the home screen: the stored token and automatic sign-in.
        subprocess.run([binary("vorka-bench-app-seed"), *MEMBER], env=env, check=True)
        open(request_log, "w").close()
        app_process = subprocess.Popen([binary("vorka")], env=env, stdout=subprocess.DEVNULL,
                                       stderr=open(os.path.join(work, "app.log"), "w"))

        def home_requests():
            with open(request_log) as f:
                entries = [json.loads(line) for line in f if line.strip()]
            paths = [e.get("path", "") for e in entries]
            # The notices and a signed-in request for the lines: the home screen's two columns.
            signed_in = any("Authorization" in e.get("headers", {}) for e in entries)
            return paths if signed_in and "/api/v1/app/noti" in paths else None

        paths = wait_for("the home screen's requests", home_requests)
        time.sleep(10)  # let the screen settle: images, fonts, the first frames
        if app_process.poll() is not None:
            sys.exit("appbench: the app ended before the home screen")
        print(f"signed in, requests: {', '.join(sorted(set(paths)))}")
        tree = descendants(app_process.pid)
        children_pss = sum(pss_kb(p) for p in tree)
        # The minimal window runs beside the app while both are read, so that the libraries they both
        # map (Qt, Mesa, LLVM) are shared out between the two alike.
        minimal_process = subprocess.Popen([binary("vorka-bench-app-minimal")], env=env, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL)
        try:
            time.sleep(5)
            app_figures, minimal_figures = rollup(app_process.pid), rollup(minimal_process.pid)
            app_shares = pss_by_mapping(app_process.pid)
        finally:
            minimal_process.terminate()
            minimal_process.wait()
        time.sleep(3)  # the app redraws what the closed window covered before it idles again
        print("resident memory (MB): PSS, private (only this process), anonymous (heap, stacks, relocated data)")
        for name, figures in (("app idle on the home screen", app_figures),
                              ("minimal Qt Quick window beside it", minimal_figures)):
            print(f"  {name}: PSS {figures['Pss'] / 1024:.1f}, private "
                  f"{(figures['Private_Clean'] + figures['Private_Dirty']) / 1024:.1f}, anonymous "
                  f"{figures['Pss_Anon'] / 1024:.1f}")
        print(f"  child processes of the app: {len(tree)}, {children_pss / 1024:.1f}")
        print(f"  vorka-local-service: {pss_kb(service.pid) / 1024:.1f}")
        print("  the app's largest shares: " + ", ".join(f"{n} {kb / 1024:.1f}" for kb, n in app_shares))

        total, rows, _ = wakeups.over(app_process.pid, idle_seconds)
        print(f"idle wake-ups over {idle_seconds} s (context switches, all threads): {total} "
              f"({total / idle_seconds:.1f}/s)")
        for count, name, tid, voluntary in rows:
            print(f"  {count:6d}  {name} ({tid}), voluntary {voluntary}")
        shots = os.environ.get("APPBENCH_SHOTS")
        display = xinput.Display()
        if shots:
            display.screenshot(os.path.join(shots, "home.png"), 1920, 1080)

        # A click on the first notice of the home screen (the window sits at the screen's top left)
        # opens its detail, whose web view starts the web engine's processes.
        display.click(*FIRST_NOTICE)
        wait_for("the web engine's processes", lambda: descendants(app_process.pid), limit=30)
        time.sleep(10)  # the page loaded and drawn
        if shots:
            display.screenshot(os.path.join(shots, "notice.png"), 1920, 1080)
        tree = descendants(app_process.pid)
        app_pss = pss_kb(app_process.pid)
        children = [(pss_kb(p), p) for p in tree]
        print("resident memory with a notice detail open (PSS, MB)")
        print(f"  app: {app_pss / 1024:.1f}, private {private_kb(app_process.pid) / 1024:.1f}, anonymous "
              f"{rollup(app_process.pid)['Pss_Anon'] / 1024:.1f}; web engine processes: {len(tree)}, "
              f"{sum(kb for kb, _ in children) / 1024:.1f}; in all {(app_pss + sum(kb for kb, _ in children)) / 1024:.1f}")

        app_process.send_signal(signal.SIGTERM)
        app_process.wait(timeout=20)
        # The first notice of a process, in as many app starts as rounds.
        timings = [first_notice(env, work, request_log, home_requests, display) for _ in range(runs)]
        print(f"first notice: click to frame, {runs} app starts (ms)")
        print("  " + median_line("to the loading layer", [t[0] for t in timings]))
        print("  " + median_line("to the body", [t[1] for t in timings]))
        print("  " + median_line("longest time without a frame in between", [t[2] for t in timings]))
    finally:
        waiting.stop(app_process)
        service.send_signal(signal.SIGTERM)
        service.wait()
        shutil.rmtree(work, ignore_errors=True)


main()
