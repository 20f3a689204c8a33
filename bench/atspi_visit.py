#!/usr/bin/python3
"""What a screen reader's walk over the whole range's list costs the program:
its resident memory before, during and after visiting rows one by one over
the real accessibility bus, and how soon its window answers a window
manager's ping meanwhile. Run in a session with a session bus of its own:

  bash tools/with_session.sh openbox dbus-run-session -- /usr/bin/python3 \\
      bench/atspi_visit.py build/tests/ui/accessible_window build/bench/window_pinger [rows]

A million rows unless told, from the first. Prints figures and judges none
of them. Exits 77 where the session or the accessibility bus cannot be had.
"""
import argparse
import os
import signal
import statistics
import subprocess
import sys
import threading
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

WHOLE_RANGE = 105097565
LIST_NAME = "Prime numbers"
# How often the program's memory is read during the walk, and a progress
# line printed.
SAMPLE_SECONDS = 2.0
PROGRESS_SECONDS = 60.0
# The answer that the figures count pings against.
PING_BOUND_MS = 100.0


def memory(pid):
    """VmRSS and RssAnon of the process, in bytes."""
    fields = {}
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            name, _, value = line.partition(":")
            if name in ("VmRSS", "RssAnon"):
                fields[name] = int(value.split()[0]) * 1024
    return fields["VmRSS"], fields["RssAnon"]


def mib(size):
    return f"{size / (1 << 20):.1f} MiB"


# The list's role: a table where Qt is older than 6.8.
LIST_ROLES = (Atspi.Role.LIST, Atspi.Role.TABLE)


def find_list(node):
    """The program's list below the node, by a walk that goes into no list:
    the rows are not made."""
    if node is None or node.get_role() in LIST_ROLES:
        return node if node is not None and node.get_name() == LIST_NAME else None
    children = (node.get_child_at_index(index) for index in range(node.get_child_count()))
    return next(filter(None, map(find_list, children)), None)


def await_list(desktop, pid, deadline):
    """The program's list, once the program is on the bus."""
    while time.monotonic() < deadline:
        for index in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(index)
            if app is not None and app.get_process_id() == pid:
                items = find_list(app)
                if items is not None:
                    return items
        time.sleep(0.2)
    return None


class Pinger:
    """The window_pinger program on the window, its answers read as they
    come."""

    def __init__(self, program, pid):
        self.process = subprocess.Popen([program, str(pid)], stdout=subprocess.PIPE, text=True)
        first = self.process.stdout.readline().split()
        # None when the pinger found no window and has ended.
        self.window = first[1] if first[:1] == ["window"] else None
        self.trips = []
        self.unanswered = []
        self.reader = threading.Thread(target=self.read)
        self.reader.start()

    def read(self):
        for line in self.process.stdout:
            if line.startswith("unanswered "):
                self.unanswered.append(float(line.split()[1]))
            else:
                self.trips.append(float(line))

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait()
        self.reader.join()


def visit(items, first, rows, pid):
    """Visits the rows as a client that reads them all would; gives the
    memory samples taken meanwhile."""
    # A table's children are the rows on screen; its rows are reached
    # through it.
    if items.get_role() == Atspi.Role.TABLE:
        def row_at(row):
            return Atspi.Table.get_accessible_at(items, row, 0)
    else:
        row_at = items.get_child_at_index
    samples = [memory(pid)]
    start = last_sample = last_progress = time.monotonic()
    for row in range(first, first + rows):
        child = row_at(row)
        child.get_name()
        child.get_state_set()
        # A fresh object per row: the client's cache would grow otherwise.
        child.clear_cache()
        now = time.monotonic()
        if now - last_sample >= SAMPLE_SECONDS:
            samples.append(memory(pid))
            last_sample = now
        if now - last_progress >= PROGRESS_SECONDS:
            done = row - first + 1
            print(f"  {done} rows, {done / (now - start):.0f} rows/s, "
                  f"VmRSS {mib(samples[-1][0])}, RssAnon {mib(samples[-1][1])}", flush=True)
            last_progress = now
    samples.append(memory(pid))
    return time.monotonic() - start, samples


def percentile(ordered, share):
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def report(rows, took, samples, pinger):
    print(f"rows visited: {rows} in {took:.1f} s, {rows / took:.0f} rows/s")
    (rss_before, anon_before), (rss_after, anon_after) = samples[0], samples[-1]
    rss_peak = max(sample[0] for sample in samples)
    anon_peak = max(sample[1] for sample in samples)
    print(f"VmRSS:   before {mib(rss_before)}, after {mib(rss_after)} "
          f"({mib(rss_after - rss_before)} more), peak {mib(rss_peak)} "
          f"({mib(rss_peak - rss_before)} more); {len(samples)} samples")
    print(f"RssAnon: before {mib(anon_before)}, after {mib(anon_after)} "
          f"({mib(anon_after - anon_before)} more), peak {mib(anon_peak)} "
          f"({mib(anon_peak - anon_before)} more)")
    trips = sorted(pinger.trips)
    if not trips:
        print(f"pings: none answered, {len(pinger.unanswered)} sent")
        return
    over = sum(trip > PING_BOUND_MS for trip in trips + pinger.unanswered)
    print(f"pings to window {pinger.window}: {len(trips)} answered, median "
          f"{statistics.median(trips):.1f} ms, 99th percentile {percentile(trips, 0.99):.1f} ms, "
          f"max {trips[-1]:.1f} ms; {over} over {PING_BOUND_MS:.0f} ms; "
          f"{len(pinger.unanswered)} unanswered at the end (waited "
          f"{', '.join(f'{age:.0f}' for age in pinger.unanswered) or '-'} ms)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("window", help="the accessible_window program")
    parser.add_argument("pinger", help="the window_pinger program")
    parser.add_argument("rows", nargs="?", type=int, default=1_000_000)
    parser.add_argument("--first", type=int, default=0, help="the first row visited")
    arguments = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        print("skipped: no X display to ping the window on")
        return 77
    # libatspi aborts the process where it finds no accessibility bus.
    try:
        Gio.bus_get_sync(Gio.BusType.SESSION).call_sync(
            "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
            GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 30000)
        desktop = Atspi.get_desktop(0)
        desktop.get_child_count()
    except GLib.Error as error:
        print(f"skipped: the accessibility bus does not answer: {error.message}")
        return 77

    environment = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    window = subprocess.Popen([arguments.window, str(WHOLE_RANGE)], env=environment)
    try:
        # Filling the list takes some seconds, more on a loaded machine.
        items = await_list(desktop, window.pid, time.monotonic() + 300)
        if items is None:
            print("the list never came onto the accessibility bus")
            return 1
        pinger = Pinger(arguments.pinger, window.pid)
        if pinger.window is None:
            print("the pinger found no window")
            return 1
        try:
            took, samples = visit(items, arguments.first, arguments.rows, window.pid)
        finally:
            pinger.stop()
        report(arguments.rows, took, samples, pinger)
    finally:
        window.kill()
        window.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
