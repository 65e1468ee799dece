"""Polling with a limit, for the app's benchmark drivers."""
import signal
import subprocess
import sys
import time


def wait_for(what, check, limit=60.0, every=0.05, who="bench", hint=""):
    """The first truthy value of check(), polled every `every` s; leaves the program after `limit` s."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        value = check()
        if value:
            return value
        time.sleep(every)
    sys.exit(f"{who}: gave up waiting for {what}{hint}")


def stop(process, limit=20):
    """Asks a child process to end (SIGTERM) and kills it when it has not after `limit` s."""
    if process is None or process.poll() is not None:
        return
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout=limit)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
