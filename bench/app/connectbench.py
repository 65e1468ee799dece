#!/usr/bin/env python3
"""Click on connect to the connected look; run through bench/app/connect.sh, which starts the
stack and the window (with VORKA_TRACE) and passes:

    connectbench.py WORK ROUNDS CLIENT_NS TUNNEL_SERVER PROFILE PASSWORD_FILE

Every time here is CLOCK_MONOTONIC (time.monotonic_ns), the clock of the app's trace lines. The
click is timed just before the XTEST button press; the look at the swap of the first frame
synchronised after the detail screen turned connected. The fixed waits are taken out from the
app's own records of its sleeps (the trace's "sleep" lines) and, for the provider, its fixed wait
after the version call; the provider's phases come from the service's request log, read every 2 ms."""
import json
import os
import statistics
import subprocess
import sys
import threading
import time

import waiting
import wakeups
import xinput

work, rounds, client_ns, tunnel_server, profile, password_file = sys.argv[1:7]
rounds = int(rounds)
LINE_CARD = (314, 280)  # thousandths of the window: the OpenVPN line's card on the home screen
CONNECT = (500, 871)  # the detail screen's connect / disconnect button
PROVIDER_VERSION_WAIT_MS = 3000.0  # the provider's fixed wait after its version call
MS = 1e6


def now():
    return time.monotonic_ns()


def wait_for(what, check, limit=60.0):
    return waiting.wait_for(what, check, limit, every=0.02, who="connect bench", hint=f"; logs in {work}")


class Tail:
    """The lines a file gains, each with the time it was first seen (polled every 2 ms)."""

    def __init__(self, path):
        self.path, self.lines, self.offset, self.rest = path, [], 0, b""
        self.lock = threading.Lock()

    def poll(self):
        try:
            with open(self.path, "rb") as f:
                f.seek(self.offset)
                data = f.read()
        except FileNotFoundError:
            return
        if not data:
            return
        seen = now()
        self.offset += len(data)
        parts = (self.rest + data).split(b"\n")
        self.rest = parts.pop()
        with self.lock:
            self.lines += [(seen, p.decode("utf-8", "replace")) for p in parts]

    def since(self, t):
        with self.lock:
            return [(s, l) for s, l in self.lines if s >= t]


class Trace:
    """The app's trace lines: "trace NAME NS [key=value ...]"."""

    def __init__(self, tail):
        self.tail = tail

    def events(self, t=0):
        out = []
        for _, line in self.tail.since(0):
            fields = line.split()
            if len(fields) < 3 or fields[0] != "trace":
                continue
            at = int(fields[2])
            if at < t:
                continue
            detail = dict(f.split("=", 1) for f in fields[3:] if "=" in f)
            out.append((fields[1], at, detail, fields[3:]))
        return out

    def first(self, what, t, **detail):
        for n, at, d, _ in self.events(t):
            if n == what and all(d.get(k) == v for k, v in detail.items()):
                return at
        return None

    def wait(self, what, t, limit=60.0, **detail):
        return wait_for(f"the trace mark {what}", lambda: self.first(what, t, **detail), limit)


tails = {name: Tail(os.path.join(work, file)) for name, file in
         (("app", "app.out"), ("service", "service-requests.log"), ("threads", "threads.log"))}
stop_polling = threading.Event()


def poller():
    while not stop_polling.is_set():
        for tail in tails.values():
            tail.poll()
        time.sleep(0.002)


threading.Thread(target=poller, daemon=True).start()
trace = Trace(tails["app"])
window_pid = None  # set once the window is up
display = xinput.Display()


def window_geometry():
    return xinput.window_geometry(wait_for)


point = xinput.point


def click(x, y):
    """Moves there, lets the hover settle, and clicks; the time just before the press."""
    xinput._xtst.XTestFakeMotionEvent(display._display, -1, x, y, 0)
    xinput._x11.XSync(display._display, 0)
    time.sleep(0.3)
    t = now()
    xinput._xtst.XTestFakeButtonEvent(display._display, 1, True, 0)
    xinput._xtst.XTestFakeButtonEvent(display._display, 1, False, 0)
    xinput._x11.XSync(display._display, 0)
    return t


def tunnel_route():
    out = subprocess.run(["ip", "-n", client_ns, "route", "get", tunnel_server], capture_output=True,
                         text=True).stdout
    return " dev tun" in out


def bare_openvpn_ms():
    """A bare openvpn on the same profile, spawn to "Initialization Sequence Completed" in its log,
    read as often as the logs above."""
    log = os.path.join(work, "bare.log")
    if os.path.exists(log):
        os.remove(log)
    begin = now()
    process = subprocess.Popen(["ip", "netns", "exec", client_ns, "/usr/sbin/openvpn", "--config", profile,
                                "--auth-user-pass", password_file, "--log", log],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    done = None
    while now() - begin < 30e9:
        try:
            with open(log, "rb") as f:
                if b"Initialization Sequence Completed" in f.read():
                    done = now()
                    break
        except FileNotFoundError:
            pass
        time.sleep(0.002)
    process.terminate()
    process.wait()
    wait_for("the bare tunnel to go", lambda: not tunnel_route(), 20)
    if done is None:
        sys.exit(f"connect bench: the bare openvpn did not come up; see {log}")
    return (done - begin) / MS


def thread_starts(begin, end):
    """The window's thread starts in [begin, end): (time, creator, frames), from the preloaded logger."""
    out = []
    for _, line in tails["threads"].since(0):
        fields = line.split()
        if len(fields) < 4 or fields[0] != "thread-start":
            continue
        detail = dict(f.split("=", 1) for f in fields[2:] if "=" in f)
        at = int(fields[1])
        if int(detail.get("pid", 0)) == window_pid and begin <= at < end:
            out.append((at, detail.get("creator", "?"), detail.get("at", "")))
    return out


def where(frames, depth=8):
    """A thread start's first frames, named by addr2line (the window's own code with its lines)."""
    names = []
    for frame in frames.split(",")[:depth]:
        path, _, offset = frame.rpartition("+")
        out = subprocess.run(["addr2line", "-f", "-C", "-i", "-p", "-e", path, offset], capture_output=True,
                             text=True).stdout.strip().splitlines()
        name = out[-1] if out else offset
        name = name.split(" at ")[0] + (" (" + os.path.basename(name.split(" at ")[1]) + ")" if " at " in name else "")
        names.append(f"{os.path.basename(path)}: {name}")
    return names


def sleeps_within(begin, end):
    """The app's sleeps that lie wholly within [begin, end]: (begin, end, requested ms)."""
    out = []
    for name, at, detail, _ in trace.events(begin):
        if name == "sleep" and at <= end and int(detail["begin"]) >= begin:
            out.append((int(detail["begin"]), at, int(detail["ms"])))
    return out


def slept(spans):
    return sum(e - b for b, e, _ in spans)


def connect_round(geometry):
    """One click on connect; the phases in ms."""
    t_click = click(*point(geometry, CONNECT))
    # The connected look comes with vpnd's connected push; the attempt's completion and the reload
    # it starts come later and only confirm it.
    look = trace.wait("look-connected", t_click, 60)
    # What the member sees at last: connected, and the connect popup gone.
    final = trace.wait("look-final-connected", t_click, 60)
    if not wait_for("the tunnel's route", tunnel_route, 10):
        sys.exit("connect bench: connected look without a tunnel")
    trace.wait("state-connected", t_click, 60)
    time.sleep(0.1)  # the last log lines read

    mark = lambda what, **d: trace.first(what, t_click, **d)
    press, toggle, checked, attempt = mark("press"), mark("toggle"), mark("line-checked"), mark("attempt")
    state = {s: mark("state", name=s) for s in ("none", "terminate", "info", "load", "connect")}
    start_request, start_reply = mark("start-request"), mark("start-reply")
    connected = mark("vpnd-status", status="3")
    complete, received = mark("complete"), mark("complete-received", connected="1")
    polls = [(n, at) for n, at, _, _ in trace.events(t_click) if n in ("status-request", "status-reply") and at < complete]
    last_poll = max(at for n, at in polls if n == "status-request")
    info_request, info_reply = mark("connectinfo-request"), mark("connectinfo-reply")
    reload = trace.first("reload", received)
    loaded = trace.first("line-loaded", reload)
    state_connected = trace.first("state-connected", reload)
    look_complete = trace.wait("look-connected", state_connected, 60)
    for name, value in (("press", press), ("toggle", toggle), ("line-checked", checked), ("attempt", attempt),
                        ("start-request", start_request), ("vpnd connected", connected), ("complete", complete),
                        ("reload", reload), ("line-loaded", loaded)):
        if value is None:
            sys.exit(f"connect bench: no trace mark {name} in this round; see {work}/app.out")

    # The provider's side, from the service's request log and vpnd's log. The provider signs in
    # with a token of its own, so its requests are told from the app's by their access token.
    served = [(s, json.loads(l)) for s, l in tails["service"].since(t_click) if l.strip()]
    app_token = next((r["headers"].get("Authorization") for s, r in served if s >= toggle), None)
    requests = [(s, r) for s, r in served if start_request <= s <= connected]
    version = next((s for s, r in requests if "/version" in r.get("path", "")), None)
    loop_calls = [s for s, r in requests if version and s > version
                  and r["headers"].get("Authorization") != app_token]

    # The app's sleeps on the way to the start request, and after the completion.
    before_start = sleeps_within(t_click, start_request)
    delay = sleeps_within(received, reload)
    minimum = [s for s in sleeps_within(reload, state_connected) if s[2] == 1000]
    min_end = max((e for _, e, _ in minimum), default=0)

    p = {}
    p["input: click -> press received"] = (press - t_click) / MS
    p["press -> connect flow"] = (toggle - press) / MS
    p["line check (API)"] = (checked - toggle) / MS
    p["to the attempt, without waits"] = (attempt - checked - slept(sleeps_within(checked, attempt))) / MS
    sysex = sleeps_within(checked, attempt)
    if sysex:
        p["  token hand-off (after the wait)"] = (attempt - sysex[-1][1]) / MS
    p["end the old VPN, without waits"] = (state["terminate"] - state["none"]
                                           - slept(sleeps_within(state["none"], state["terminate"]))) / MS
    p["terminate (API)"] = (state["info"] - state["terminate"]) / MS
    p["connect info (API)"] = (state["load"] - state["info"]) / MS
    p["profile saved through vpnd"] = (state["connect"] - state["load"]) / MS
    p["start request (vpnd)"] = (start_reply - start_request) / MS
    if version and loop_calls:
        p["  provider up, to its version call"] = (version - start_request) / MS
        p["  version call + fixed wait, without it"] = (loop_calls[0] - version) / MS - PROVIDER_VERSION_WAIT_MS
        p["  connect loop API calls"] = (loop_calls[-1] - loop_calls[0]) / MS
        p["  openvpn up, settings applied, status to the app"] = (connected - loop_calls[-1]) / MS
    p["start -> connected, without the fixed wait"] = (connected - start_request) / MS - PROVIDER_VERSION_WAIT_MS
    p["last status poll + connectInfo"] = (received - last_poll) / MS
    p["  status round trip"] = (max(at for n, at in polls if n == "status-reply") - last_poll) / MS
    p["  connectInfo round trip"] = (info_reply - info_request) / MS if info_request and info_reply else 0
    p["line reload (API)"] = (loaded - reload) / MS
    p["to the connected look, without waits"] = ((look_complete - received) - slept(delay) - (loaded - reload)
                                                 - max(0, min_end - loaded)) / MS
    p["  state connected -> its frame"] = (look_complete - state_connected) / MS
    own_keys = ["input: click -> press received", "press -> connect flow", "line check (API)",
                "to the attempt, without waits", "end the old VPN, without waits", "terminate (API)",
                "connect info (API)", "profile saved through vpnd", "start -> connected, without the fixed wait",
                "last status poll + connectInfo", "line reload (API)", "to the connected look, without waits"]
    # The stretch from the attempt's start to the first state, and from the profile to the start request.
    p["between the steps"] = ((state["none"] - attempt) + (start_request - state["connect"])) / MS
    own_keys.append("between the steps")
    p["OWN TIME"] = sum(p[k] for k in own_keys)
    p["wall: click -> connected look"] = (look - t_click) / MS
    p["vpnd's connected push -> connected look"] = (look - connected) / MS
    p["vpnd's connected push -> final frame (popup gone)"] = (final - connected) / MS
    p["wall: click -> final frame (popup gone)"] = (final - t_click) / MS
    p["threads started, click -> final frame"] = len(thread_starts(t_click, final))
    p["_click"] = t_click
    p["wall: click -> completion's reload done"] = (look_complete - t_click) / MS
    p["waiting for the next status poll (fixed cadence)"] = (last_poll - connected) / MS
    status_look = trace.first("look-status-connected", connected)
    if status_look:
        p["wall: click -> status text connected"] = (status_look - t_click) / MS
    sleeps = sleeps_within(t_click, look)
    p["every sleep of the app, first round (ms)"] = "+".join(str(ms) for _, _, ms in sleeps)
    return p


def disconnect_round(geometry):
    """A click on disconnect; its time, and the time the screen was idle again."""
    t = click(*point(geometry, CONNECT))
    trace.wait("look-disconnected", t, 60)
    wait_for("the tunnel to go", lambda: not tunnel_route(), 30)
    time.sleep(2.5)  # the disconnect's popup gone, the screen idle
    return t, now()


def count_threads(phases, disconnect):
    """The threads a connect click started (up to the disconnect click), and its disconnect."""
    t_click = phases.pop("_click")
    connect_starts = thread_starts(t_click, disconnect[0])
    phases["threads started per connect click (to the disconnect)"] = len(connect_starts)
    phases["threads started per disconnect click"] = len(thread_starts(*disconnect))
    return t_click, connect_starts


def app_pid():
    """The window's process: the one running the app's binary among the descendants of the command
    the script started (CONNECTBENCH_APP_ROOT_PID), never another's window."""
    binary = os.path.realpath(os.environ["CONNECTBENCH_APP_PATH"])
    children = {}
    for entry in os.listdir("/proc"):
        try:
            if entry.isdigit():
                with open(f"/proc/{entry}/stat") as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(entry))
        except (OSError, ValueError, IndexError):
            pass
    pending = [int(os.environ["CONNECTBENCH_APP_ROOT_PID"])]
    while pending:
        pid = pending.pop()
        try:
            if os.path.realpath(f"/proc/{pid}/exe") == binary:
                return pid
        except OSError:
            pass
        pending.extend(children.get(pid, []))
    return None


def connected_idle(geometry, seconds):
    """Connected on the detail screen, the screen left alone: the app's wake-ups and CPU time."""
    t = click(*point(geometry, CONNECT))
    trace.wait("look-connected", t, 60)
    wait_for("the tunnel's route", tunnel_route, 10)
    time.sleep(3)  # the completion's popup gone, the reload and its indicator done
    pid = wait_for("the app's process", app_pid, 5)
    total, rows, cpu = wakeups.over(pid, seconds)
    print(f"\nconnected on the detail screen, {seconds} s: {total} wake-ups (context switches, all threads), "
          f"{total * 60 / seconds:.0f} a minute; CPU {cpu * 1000:.0f} ms, {cpu * 60000 / seconds:.0f} ms a minute")
    print(f"  voluntary (the threads' own sleeps, no preemption): {sum(r[3] for r in rows)}, "
          f"{sum(r[3] for r in rows) * 60 / seconds:.0f} a minute")
    for count, name, tid, voluntary in rows:
        print(f"  {count:6d}  {name} ({tid}), voluntary {voluntary}")
    disconnect_round(geometry)


def main():
    global window_pid
    geometry = window_geometry()
    window_pid = wait_for("the app's process", app_pid, 10)
    # Signed in on the home screen: the lines were asked for with a token.
    def home():
        return any("Authorization" in json.loads(l).get("headers", {}) for _, l in tails["service"].since(0)
                   if l.strip())
    wait_for("the home screen", home, 60)
    time.sleep(3)
    t = click(*point(geometry, LINE_CARD))
    trace.wait("line-loaded", t, 30)
    time.sleep(2.5)  # the indicator's minimum time and the screen settled

    results, bare = [], []
    for round in range(rounds + 1):  # the first round warms up (fonts, the provider's binary, TLS)
        order = ("app", "bare") if round % 2 == 0 else ("bare", "app")
        for which in order:
            if which == "app":
                # A member's clicks are minutes apart: idle threads of pools that let them go are gone.
                time.sleep(float(os.environ.get("CONNECTBENCH_IDLE_BEFORE", "0")))
                phases = connect_round(geometry)
                t_round, starts = count_threads(phases, disconnect_round(geometry))
                if round > 0 and os.environ.get("CONNECTBENCH_THREAD_STACKS"):
                    print(f"threads started by connect click {round}:")
                    for at, creator, frames in starts:
                        print(f"  +{(at - t_round) / MS:8.1f} ms from {creator}")
                        for name in where(frames):
                            print(f"      {name}")
            else:
                bare_ms = bare_openvpn_ms()
                time.sleep(0.5)
        if round == 0:
            continue
        results.append(phases)
        bare.append(bare_ms)
        print(f"round {round}: own {phases['OWN TIME']:.1f} ms, wall {phases['wall: click -> connected look']:.0f} ms, "
              f"final frame {phases['wall: click -> final frame (popup gone)']:.0f} ms, "
              f"threads {phases['threads started per connect click (to the disconnect)']}, "
              f"tunnel part {phases['start -> connected, without the fixed wait']:.1f} ms, bare openvpn {bare_ms:.1f} ms",
              flush=True)
    connected_seconds = int(os.environ.get("CONNECTBENCH_CONNECTED_SECONDS", "0"))
    if connected_seconds:
        connected_idle(geometry, connected_seconds)
    stop_polling.set()

    print(f"\nclick on connect to the connected look, {rounds} interleaved rounds, medians in ms")
    for key in results[0]:
        values = [r[key] for r in results if key in r]
        if isinstance(values[0], str):
            print(f"  {key:50s} {values[0]}")
        else:
            print(f"  {key:50s} {statistics.median(values):8.1f}  ({min(values):.1f}-{max(values):.1f})")
    print(f"  {'bare openvpn, spawn -> Initialization Sequence':50s} {statistics.median(bare):8.1f}")
    tunnel_ratio = [r["start -> connected, without the fixed wait"] / b for r, b in zip(results, bare)]
    beyond = [r["start -> connected, without the fixed wait"] - b for r, b in zip(results, bare)]
    print(f"  {'start -> connected - fixed wait - bare (stack own)':50s} {statistics.median(beyond):8.1f}  (median of the pairs)")
    own_ratio = [r["OWN TIME"] / b for r, b in zip(results, bare)]
    print(f"  {'(start -> connected - fixed wait) / bare':50s} {statistics.median(tunnel_ratio):8.2f}  (median of the pairs)")
    print(f"  {'own time / bare':50s} {statistics.median(own_ratio):8.2f}  (median of the pairs)")
    print(f"  {'own time / goal of 100 ms':50s} {statistics.median([r['OWN TIME'] for r in results]) / 100:8.2f}")


main()
