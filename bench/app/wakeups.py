"""Wake-ups (context switches) and CPU time of a process, by thread, read from /proc."""
import os
import time


def switches(pid):
    """Context switches of every thread, by thread id: (name, voluntary, involuntary)."""
    out = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                fields = dict(line.rstrip("\n").split(":\t", 1) for line in f if ":\t" in line)
            out[tid] = (fields["Name"], int(fields["voluntary_ctxt_switches"]),
                        int(fields["nonvoluntary_ctxt_switches"]))
        except (OSError, KeyError):
            pass
    return out


def cpu_seconds(pid):
    """User and system time of the whole process (ended threads included)."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def over(pid, seconds):
    """The wake-ups of `pid` over the next `seconds`: (total, [(count, name, tid, voluntary)] largest
    first, CPU seconds). A voluntary switch is the thread going to sleep (a wake-up of its own); the
    rest are preemptions, which a loaded machine adds. Threads that end meanwhile are missing from the
    counts, not from the CPU time."""
    before, cpu = switches(pid), cpu_seconds(pid)
    time.sleep(seconds)
    after, cpu = switches(pid), cpu_seconds(pid) - cpu
    total, rows = 0, []
    for tid, (name, voluntary, involuntary) in after.items():
        was = before.get(tid, (name, 0, 0))
        count = voluntary - was[1] + involuntary - was[2]
        total += count
        if count:
            rows.append((count, name, tid, voluntary - was[1]))
    return total, sorted(rows, reverse=True), cpu
