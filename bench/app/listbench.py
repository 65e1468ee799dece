#!/usr/bin/env python3
"""The app's CPU per page while a member scrolls the service list and the notice list to their ends;
run through bench/app/lists.sh (inside its own keyring session and X server).

    listbench.py BUILD_DIR APP ROWS MAX_PAGES

The local service holds ROWS lines (every tenth ended) and ROWS notices for the sample main member.
Signed in, the app opens a tab and the wheel scrolls its list down until the next page is asked for,
page after page. A page's cost is the app's CPU time (all threads) from the request of that page at
the service to the request of the next one: the reply, the rows it adds, and the scrolling through
them to the last row, which asks for the next page.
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
import xinput

build, app_binary, rows, max_pages = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
top = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
binary = lambda name: os.path.join(build, "bin", name)
MEMBER = ("RT-sample-main01", "main01", "main")
# Screen points (the window sits at the screen's top left): the tab buttons and a point inside each
# list.
SERVICE_TAB, NOTICE_TAB = (204, 29), (270, 29)
LIST_POINT = (430, 400)
TICK = os.sysconf("SC_CLK_TCK")


def wait_for(what, check, limit=60.0):
    return waiting.wait_for(what, check, limit, every=0.02, who="listbench")


def seeded_state(path):
    with open(os.path.join(top, "tests", "support", "local-service-state.json")) as f:
        state = json.load(f)
    template = state["lines"][0]
    main = next(m for m in state["members"] if m["id"] == MEMBER[1])
    main["lines"] = []
    for i in range(1, rows + 1):
        line = dict(template, no=100000 + i, subId=f"B{i:07d}", pubIp=f"198.51.100.{i % 250 + 1}",
                    serviceEndedYn="Y" if i % 10 == 0 else "N")
        state["lines"].append(line)
        main["lines"].append(line["subId"])
    notice = state["notices"][0]
    state["notices"] = [dict(notice, no=i, title=f"Notice {i}") for i in range(1, rows + 1)]
    with open(path, "w") as f:
        json.dump(state, f, ensure_ascii=False)


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def anon_kb(pid):
    with open(f"/proc/{pid}/smaps_rollup") as f:
        return next(int(l.split()[1]) for l in f if l.startswith("Pss_Anon:"))


def pages_asked(log, path):
    """The page numbers of the requests for `path`, in the order the service saw them."""
    pages = []
    with open(log) as f:
        for line in f:
            if not line.strip():
                continue
            entry = json.loads(line)
            if entry.get("path") == path:
                pages.append(int(dict(entry.get("query", [])).get("page", "0")))
    return pages


def scroll_pages(app, display, log, path, tab, page_size):
    """Opens the tab and scrolls to the end, page after page: the app's CPU time when each page was
    first seen asked for ({page: seconds}, the last page's entry under last + 1 being the end of
    its scroll), the last page, and the anonymous memory per row the pages after the first added."""
    count = len(pages_asked(log, path))
    display.click(*tab)
    wait_for("the first page", lambda: len(pages_asked(log, path)) > count)
    time.sleep(3)  # the first page shown and idle
    base_kb = anon_kb(app.pid)
    final = min(-(-rows // page_size), max_pages)
    marks, notches, turns, highest = {}, [], 0, 1
    end = time.monotonic() + 120
    while highest < final:
        if time.monotonic() > end or app.poll() is not None:
            sys.exit(f"listbench: page {highest + 1} of {path} was never asked for")
        display.wheel(*LIST_POINT, 3)
        turns += 1
        time.sleep(0.05)
        asked = max(pages_asked(log, path)[count:], default=1)
        if asked > highest:
            now = cpu_seconds(app.pid)
            for page in range(highest + 1, asked + 1):
                marks[page] = now
            highest, end = asked, time.monotonic() + 120
            notches.append(turns)
            turns = 0
            time.sleep(1.5)  # the page's reply lands (no earlier than a second after it was asked for)
    # The last page asks for none after it: it is scrolled as far as the pages before it were.
    for _ in range(int(statistics.median(notches[1:] or [20]))):
        display.wheel(*LIST_POINT, 3)
        time.sleep(0.05)
    marks[final + 1] = cpu_seconds(app.pid)
    return marks, final, (anon_kb(app.pid) - base_kb) / max((final - 1) * page_size, 1)


def report(name, marks, final, per_row_kb):
    """CPU per page, as the mean over ten pages: from page 2 on, and up to the last page (fewer, and
    the same ones, when the list has fewer pages)."""
    print(f"{name}: {final} pages")
    if final < 2:
        print("  one page: no further page is asked for, nothing to measure")
        return
    window = max(1, min(10, (final - 1) // 2))
    cost = lambda first: (marks[first + window] - marks[first]) / window * 1000
    early, late = cost(2), cost(final + 1 - window)
    print(f"  CPU per page (ms, mean of {window} pages): pages 2-{1 + window} {early:.0f}, "
          f"pages {final + 1 - window}-{final} {late:.0f}; last / second {late / max(early, 1e-3):.2f}")
    print("  every page (ms): " + " ".join(f"{(marks[p + 1] - marks[p]) * 1000:.0f}" for p in range(2, final + 1)))
    print(f"  anonymous memory per row beyond the first page: {per_row_kb:.1f} KB")


def main():
    work = tempfile.mkdtemp(prefix="vorka-listbench.")
    state = os.path.join(work, "state.json")
    seeded_state(state)
    info, log = os.path.join(work, "info.json"), os.path.join(work, "requests.log")
    service = subprocess.Popen([binary("vorka-local-service"), "--state", state, "--info", info, "--log", log],
                               stdout=subprocess.DEVNULL)
    app = None
    try:
        wait_for("the local service", lambda: os.path.exists(info))
        with open(info) as f:
            service_info = json.load(f)
        env = dict(os.environ, VORKA_API_HOST=service_info["baseURL"].split("://", 1)[1],
                   VORKA_CA_FILE=service_info["caFile"])
        if os.geteuid() == 0:
            env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        subprocess.run([binary("vorka-bench-app-seed"), *MEMBER], env=env, check=True)
        app = subprocess.Popen([app_binary], env=env, stdout=subprocess.DEVNULL,
                               stderr=open(os.path.join(work, "app.log"), "w"))
        wait_for("the home screen's requests", lambda: "/api/v1/app/noti" in open(log).read())
        time.sleep(5)
        display = xinput.Display()
        shots = os.environ.get("LISTBENCH_SHOTS")
        if shots:
            display.screenshot(os.path.join(shots, "home.png"), 1920, 1080)
        lines = scroll_pages(app, display, log, "/api/v2/app/service", SERVICE_TAB, 10)
        notices = scroll_pages(app, display, log, "/api/v1/app/noti", NOTICE_TAB, 15)
        if shots:
            display.screenshot(os.path.join(shots, "notices.png"), 1920, 1080)
        print(f"{rows} lines and {rows} notices, {app_binary}")
        report("service list (10 lines a page)", *lines)
        report("notice list (15 notices a page)", *notices)
    finally:
        waiting.stop(app)
        service.send_signal(signal.SIGTERM)
        service.wait()
        shutil.rmtree(work, ignore_errors=True)


main()
