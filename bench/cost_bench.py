#!/usr/bin/env python3
"""What a burn-in costs, side by side with the floors, in one run.

Run by bench/cost_bench.sh, which starts the private sound server and an X server of its own
and sets PULSE_SERVER, DISPLAY and SERVER_PIDS (the sound server's processes). Measures:

  - the CPU (all threads, from schedstat) of a 30 s loop of the default signal, for Brumvale and
    for the sound server, next to the minimal libpulse client looping the same second, the two
    taking turns --tries times (medians, and the range of the sums); as many times again with
    Brumvale's window unmapped, as when it is minimized, so that the clock does not repaint; the
    idle window's CPU next to a Qt hello-world that changes a picture twice a second, as the clock
    does;
  - the first sound at the sink after the click on Start (after exec for the minimal client),
    the click ending as the button comes up, for a click held as long as a hand holds one and
    for one pressed and released at once; and the last sound after the click on Stop (after
    SIGTERM); as a recorder of the sink's monitor at 10 ms latency hears them;
  - exec to the window's map and the resident memory, next to a Qt hello-world.
"""

import argparse
import os
import queue
import signal
import statistics
import subprocess
import sys
import threading
import time

# How long a click holds the mouse button down; a hand's click lasts about a tenth of a second.
HOLD = 0.08


def cpu_ms(pids):
    """CPU time of every thread of `pids` so far, in ms (schedstat: ns on the CPU)."""
    total = 0
    for pid in pids:
        try:
            for task in os.listdir(f"/proc/{pid}/task"):
                with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                    total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total / 1e6


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


class Lines:
    """The lines of a child's stdout, as they come."""

    def __init__(self, args):
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.split())

    def wait_for(self, word, timeout=5.0):
        """The time stamp of the next line starting with `word`, or None."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            try:
                fields = self.lines.get(timeout=left)
            except queue.Empty:
                return None
            if fields and fields[0] == word:
                return float(fields[1]) if len(fields) > 1 else time.monotonic()

    def drain(self):
        while not self.lines.empty():
            self.lines.get_nowait()

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


class X:
    """Clicks through the XTEST extension, and when windows are mapped (no window manager runs),
    stamped on the monotonic clock once the X server has them."""

    def __init__(self):
        from Xlib import X as x, display
        from Xlib.ext import xtest
        self.x, self.xtest = x, xtest
        self.display = display.Display()
        self.maps = queue.Queue()
        watcher = display.Display()
        watcher.screen().root.change_attributes(event_mask=x.SubstructureNotifyMask)
        watcher.sync()
        threading.Thread(target=self._watch, args=(watcher,), daemon=True).start()

    def _watch(self, watcher):
        while True:
            if watcher.next_event().type == self.x.MapNotify:
                self.maps.put(time.monotonic())

    def next_map(self, timeout=10.0):
        try:
            return self.maps.get(timeout=timeout)
        except queue.Empty:
            return None

    def drain(self):
        while not self.maps.empty():
            self.maps.get_nowait()

    def click(self, window_id, x, y, hold=0.0):
        """Clicks at (x, y) of the window, holding the button down for `hold` seconds; the
        moment the server has the button's release."""
        window = self.display.create_resource_object("window", window_id)
        root = self.display.screen().root
        at = root.translate_coords(window, x, y)
        self.xtest.fake_input(self.display, self.x.MotionNotify, x=at.x, y=at.y)
        self.display.sync()
        time.sleep(0.05)
        self.xtest.fake_input(self.display, self.x.ButtonPress, 1)
        if hold > 0:
            self.display.sync()
            time.sleep(hold)
        self.xtest.fake_input(self.display, self.x.ButtonRelease, 1)
        self.display.sync()
        return time.monotonic()


def loop_cost(pid, server_pids, seconds):
    time.sleep(2)  # past the start: the loop's steady cost is what counts
    p0, s0 = cpu_ms([pid]), cpu_ms(server_pids)
    time.sleep(seconds)
    return cpu_ms([pid]) - p0, cpu_ms(server_pids) - s0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--seconds", type=int, default=30)
    parser.add_argument("--tries", type=int, default=3)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    server_pids = [int(p) for p in os.environ["SERVER_PIDS"].split()]

    image = "/tmp/brumvale-cost-bench.wav"
    subprocess.run([f"{build}/tools/brumvale-render", "--kind", "1", "--frequency", "1000",
                    "--out", image], check=True)

    x = X()
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", LANGUAGE="en_US", LANG="en_US.UTF-8")
    x.drain()
    program = subprocess.Popen([f"{build}/brumvale"], env=env)
    if x.next_map() is None:
        sys.exit("Brumvale's window did not appear")
    wid = int(subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name",
                              "^Brumvale v"], capture_output=True, text=True,
                             check=True).stdout.split()[0])
    time.sleep(1)
    START, STOP = (264, 304), (345, 304)  # the centres of Start and Stop
    # The loops' cost, with nothing recording (a recorder would set the sink's pace), the floor
    # and Brumvale taking turns, so that a machine whose figures drift shows in both alike.
    floor_cpu, ours_cpu = [], []
    for _ in range(args.tries):
        client = subprocess.Popen([f"{build}/bench/minimal_loop_client", image])
        floor_cpu.append(loop_cost(client.pid, server_pids, args.seconds))
        client.terminate()
        client.wait()
        time.sleep(1)
        x.click(wid, *START)
        ours_cpu.append(loop_cost(program.pid, server_pids, args.seconds))
        x.click(wid, *STOP)
        time.sleep(1)
    # Again with the window unmapped, as a window manager does with a minimized window: the
    # loop without the clock's repaints.
    unmapped_cpu = []
    for _ in range(args.tries):
        x.click(wid, *START)
        subprocess.run(["xdotool", "windowunmap", "--sync", str(wid)], check=True)
        unmapped_cpu.append(loop_cost(program.pid, server_pids, args.seconds))
        subprocess.run(["xdotool", "windowmap", "--sync", str(wid)], check=True)
        time.sleep(1)
        x.click(wid, *STOP)
        time.sleep(1)
    # Idle with the clock ticking: what the window costs while nothing plays, next to a Qt
    # hello-world that changes a picture twice a second.
    idle = loop_cost(program.pid, server_pids, 10)
    ticking = subprocess.Popen([f"{build}/bench/hello_qt", "--tick"], env=env)
    tick_idle = loop_cost(ticking.pid, server_pids, 10)
    ticking.terminate()
    ticking.wait()

    probe = Lines([f"{build}/bench/monitor_probe"])
    if probe.wait_for("ready") is None:
        sys.exit("the monitor probe did not start")
    # An idle null sink sleeps for its longest latency before it takes up the probe's.
    time.sleep(2.5)

    def heard_after(t0, word):
        t = probe.wait_for(word)
        return (t - t0) * 1000 if t else float("nan")

    # A click as a hand makes it, the button down for a while (Brumvale has the server make the
    # stream at the press), and one pressed and released at once, by turns.
    ours = {"start": [], "start at once": [], "stop": []}
    for _ in range(args.tries):
        for key, hold in (("start", HOLD), ("start at once", 0.0)):
            probe.drain()
            clicked = x.click(wid, *START, hold=hold)
            ours[key].append(heard_after(clicked, "sound"))
            time.sleep(0.5)
            clicked = x.click(wid, *STOP, hold=HOLD)
            ours["stop"].append(heard_after(clicked, "silence"))
            time.sleep(0.5)
    program.terminate()
    program.wait()

    floor = {"start": [], "stop": []}
    for _ in range(args.tries):
        probe.drain()
        t0 = time.monotonic()
        client = subprocess.Popen([f"{build}/bench/minimal_loop_client", image])
        floor["start"].append(heard_after(t0, "sound"))
        time.sleep(0.5)
        t1 = time.monotonic()
        client.send_signal(signal.SIGTERM)
        client.wait()
        floor["stop"].append(heard_after(t1, "silence"))
        time.sleep(0.5)
    probe.stop()

    # Start-up: a Qt hello-world and Brumvale taking turns, so that a busy moment of the machine
    # does not fall on one of them alone.
    commands = {"hello": [f"{build}/bench/hello_qt"], "brumvale": [f"{build}/brumvale"]}
    times = {name: [] for name in commands}
    rss = {name: [] for name in commands}
    for _ in range(args.tries):
        for name, command in commands.items():
            x.drain()
            t0 = time.monotonic()
            proc = subprocess.Popen(command, env=env)
            mapped = x.next_map()
            times[name].append((mapped - t0) * 1000 if mapped else float("nan"))
            time.sleep(1)
            rss[name].append(rss_mb(proc.pid))
            proc.terminate()
            proc.wait()
    startup = {name: (statistics.median(times[name]), statistics.median(rss[name]))
               for name in commands}

    def ms(values):
        return " ".join(f"{v:5.0f}" for v in values)

    def cpu_row(runs):
        """Median of each column, and the sums' range over the tries."""
        sums = [sum(r) for r in runs]
        cols = [statistics.median(r[i] for r in runs) for i in (0, 1)]
        return (f"{cols[0]:7.0f}  {cols[1]:7.0f}  {statistics.median(sums):5.0f}  "
                f"({min(sums):.0f}-{max(sums):.0f})"), statistics.median(sums)

    floor_text, floor_sum = cpu_row(floor_cpu)
    ours_text, ours_sum = cpu_row(ours_cpu)
    print(f"loop of {args.seconds} s, CPU ms, median of {args.tries}    program   server   sum "
          "(range)")
    print(f"  minimal libpulse client    {floor_text}")
    print(f"  Brumvale                   {ours_text}   ({ours_sum / max(floor_sum, 1):.1f}x the "
          "floor)")
    unmapped_text, unmapped_sum = cpu_row(unmapped_cpu)
    unmapped_ratio = unmapped_sum / max(floor_sum, 1)
    print(f"  Brumvale, window unmapped  {unmapped_text}   ({unmapped_ratio:.1f}x the floor)")
    print(f"  Brumvale stopped, per 10 s    {idle[0]:7.0f}  {idle[1]:7.0f}")
    print(f"  Qt hello-world, a picture changed twice a second, per 10 s  {tick_idle[0]:5.0f}")
    print("first sound at the sink, ms (after exec / after the click on Start)")
    print(f"  minimal libpulse client    {ms(floor['start'])}")
    print(f"  {f'Brumvale, held {HOLD * 1000:.0f} ms':26} {ms(ours['start'])}")
    print(f"  Brumvale, instant click    {ms(ours['start at once'])}")
    print("last sound at the sink, ms (after SIGTERM / after the click on Stop)")
    print(f"  minimal libpulse client    {ms(floor['stop'])}")
    print(f"  Brumvale                   {ms(ours['stop'])}")
    print("exec to map, ms; RSS, MB")
    for name, label in (("hello", "Qt hello-world"), ("brumvale", "Brumvale")):
        t, r = startup[name]
        print(f"  {label:26} {t:5.0f}   {r:5.1f}")
    h, b = startup["hello"], startup["brumvale"]
    print(f"  ratio                      {b[0] / h[0]:5.2f}x  {b[1] / h[1]:5.2f}x")


if __name__ == "__main__":
    main()
