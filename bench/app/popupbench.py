#!/usr/bin/env python3
"""The whole window's CPU time while the connect popup shows over the line's screen, as a member sees
it; run through bench/app/popup-cpu.sh (inside its own keyring session and X server).

    popupbench.py BUILD_DIR APP SECONDS [SHOT.png]

The local service holds the tests' sample member and lines, a vorka-vpnd of its own (its socket, state
and hand-off folders in a temporary folder; it only notes network settings) starts a provider that
never answers its start, so the line stays "connecting" and the popup stays up. Signed in, the app
opens the first line's screen, and its connect button is clicked. Once the provider has been started
and the popup has drawn for 2 s, the app's CPU time (every thread, /proc/PID/stat) and the frames it
swapped (the scene graph's own timing lines) are counted over SECONDS; it prints
"cpu_ms_per_s=X frames_per_s=Y", as vorka-bench-popup-cpu does. POPUPBENCH_PERF=FILE records where
the app's time goes over those seconds with perf (its figures then include perf's own cost;
POPUPBENCH_PERF_CALLS=dwarf,32768 for call stacks through Qt, which keeps no frame pointers;
POPUPBENCH_PERF_FREQ=HZ for more samples than 499 a second), and
POPUPBENCH_KEEP=FILE keeps the app's log.
"""
import grp
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import waiting
import xinput

build, app_binary, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
shot = sys.argv[4] if len(sys.argv) > 4 else ""
top = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
binary = lambda name: os.path.join(build, "bin", name)
MEMBER = ("RT-sample-main01", "main01", "main")
# Thousandths of the window: the first line's card on the home screen, and the line screen's button.
LINE_CARD = (314, 280)
CONNECT = (500, 871)
TICK = os.sysconf("SC_CLK_TCK")
# The software render loop prints a line per frame it renders and swaps.
FRAME_LINE = "Frame rendered with 'software' renderloop"


def wait_for(what, check, limit=60.0):
    return waiting.wait_for(what, check, limit, every=0.05, who="popupbench")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def frames(log):
    with open(log, errors="replace") as f:
        return sum(FRAME_LINE in line for line in f)


def window_geometry():
    return xinput.window_geometry(wait_for)


point = xinput.point


def requests(log):
    with open(log) as f:
        return [json.loads(line) for line in f if line.strip()]


def main():
    work = tempfile.mkdtemp(prefix="vorka-popupbench.")
    os.chmod(work, 0o700)
    info, log, app_log = (os.path.join(work, name) for name in ("info.json", "requests.log", "app.log"))
    started = os.path.join(work, "provider-started")
    provider = os.path.join(work, "holding-provider")
    with open(provider, "w") as f:
        f.write(f"#!/bin/sh\n# Never answers its start: the line stays connecting.\n: >'{started}'\nexec sleep 3600\n")
    os.chmod(provider, 0o755)
    service = vpnd = app = None
    try:
        state = os.path.join(top, "tests", "support", "local-service-state.json")
        service = subprocess.Popen([binary("vorka-local-service"), "--state", state, "--info", info, "--log", log],
                                   stdout=subprocess.DEVNULL)
        wait_for("the local service", lambda: os.path.exists(info))
        with open(info) as f:
            service_info = json.load(f)
        for folder, mode in (("run", 0o700), ("state", 0o700), ("handoff", 0o711)):
            os.mkdir(os.path.join(work, folder), mode)
        socket = os.path.join(work, "run", "vpnd.sock")
        vpnd = subprocess.Popen(
            [binary("vorka-vpnd"), "--socket", socket, "--socket-mode", "660",
             "--group", grp.getgrgid(os.getgid()).gr_name, "--state-dir", os.path.join(work, "state"),
             "--handoff-dir", os.path.join(work, "handoff"), "--provider", provider,
             "--settings-record", os.path.join(work, "settings.record"),
             "--resolv-conf", os.path.join(work, "resolv.conf"),
             "--resolver-socket", os.path.join(work, "no-resolver.sock"),
             "--vici-socket", os.path.join(work, "no-charon.vici"), "--config", os.path.join(work, "vpnd.conf"),
             "--api-base-url", service_info["baseURL"]],
            env=dict(os.environ, VORKA_CA_FILE=service_info["caFile"]), stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(work, "vpnd.log"), "w"))
        wait_for("vorka-vpnd", lambda: os.path.exists(socket))

        env = dict(os.environ, VORKA_API_HOST=service_info["baseURL"].split("://", 1)[1],
                   VORKA_CA_FILE=service_info["caFile"], VORKA_VPND_SOCKET=socket,
                   VORKA_HANDOFF_DIR=os.path.join(work, "handoff"),
                   QT_LOGGING_RULES="qt.scenegraph.time.renderloop=true")
        if os.geteuid() == 0:
            env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        subprocess.run([binary("vorka-bench-app-seed"), *MEMBER], env=env, check=True)
        app = subprocess.Popen([app_binary], env=env, stdout=subprocess.DEVNULL, stderr=open(app_log, "w"))
        geometry = window_geometry()
        # Signed in on the home screen: the lines were asked for with a token.
        wait_for("the home screen", lambda: any("Authorization" in r.get("headers", {}) for r in requests(log)))
        time.sleep(3)
        display = xinput.Display()
        display.click(*point(geometry, LINE_CARD))
        time.sleep(3)  # the line's screen loaded, its indicator's minimum time over
        display.click(*point(geometry, CONNECT))
        wait_for("the provider's start", lambda: os.path.exists(started) or app.poll() is not None)
        if app.poll() is not None:
            sys.exit(f"popupbench: the app ended; see {app_log}")
        time.sleep(2)
        cpu, count = cpu_seconds(app.pid), frames(app_log)
        profile = os.environ.get("POPUPBENCH_PERF")
        if profile:  # where the time goes: perf's samples of the app over the same seconds
            subprocess.run(["perf", "record", "-q", "--call-graph", os.environ.get("POPUPBENCH_PERF_CALLS", "fp"), "-F", os.environ.get("POPUPBENCH_PERF_FREQ", "499"), "-p", str(app.pid), "-o", profile, "--",
                            "sleep", str(seconds)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        else:
            time.sleep(seconds)
        used, drawn = cpu_seconds(app.pid) - cpu, frames(app_log) - count
        if not os.path.exists(started) or app.poll() is not None:
            sys.exit("popupbench: the connect attempt ended while measured")
        print(f"cpu_ms_per_s={used * 1000 / seconds:.1f} frames_per_s={drawn / seconds:.1f}", flush=True)
        if shot:
            x, y, w, h = geometry
            display.screenshot(shot, x + w, y + h)
    finally:
        for process in (app, vpnd, service):
            waiting.stop(process)
        if os.environ.get("POPUPBENCH_KEEP") and os.path.exists(app_log):
            shutil.copy(app_log, os.environ["POPUPBENCH_KEEP"])
        shutil.rmtree(work, ignore_errors=True)


main()
