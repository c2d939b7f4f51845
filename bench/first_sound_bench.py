#!/usr/bin/env python3
"""How soon each signal is heard: exec of `brumvale --no-window` to its first sound at the sink.

Run by bench/first_sound_bench.sh, which starts the private sound server and sets PULSE_SERVER.
Each run is a fresh process, so that every image is made cold, as a user meets it: a recorder of
the null sink's monitor (monitor_probe) stamps the first nonzero sample, on the same monotonic
clock as the exec. The window's sine (`--waveform sine`, one second from the engine, the image
the window's Start plays) is the floor; the built-in programmes, which make all their images
before their first step plays, are timed too. The signals take turns, in a rotated order each
try, --tries times; medians, and the range over the tries.

A second table times a stop during the first moments: SIGTERM sent as soon as the program runs
(once its stop signals are caught), to its exit, for the longest images. A run that reads its
stop signals only once its image is made shows the image's time there.
"""

import argparse
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

from signals_bench import start_until_heard

# Each signal by the arguments that play it; the window's sine first, the floor.
SIGNALS = {
    "sine": ["--waveform", "sine"],
    "pink": ["--waveform", "pink"],
    "reference-pink": ["--waveform", "reference-pink"],
    "band": ["--waveform", "band"],
    "programme": ["--waveform", "programme"],
    "polarity": ["--waveform", "polarity"],
    "sweep": ["--waveform", "sweep"],
    "sweep 120 s": ["--waveform", "sweep", "--period", "120"],
    "tones": ["--waveform", "tones"],
    "tones 60 s": ["--waveform", "tones", "--dwell", "60"],
    "channel test": ["--channel-test"],
    # A programme's images are made before its first step plays, but for the tones', which are
    # heard while they are made.
    "headphones": ["--programme", "headphones"],
    "speakers": ["--programme", "speakers"],
    "power-cycles": ["--programme", "power-cycles"],
    "tones 60 s step": ["--programme", None],
}
FLOOR = "sine"
# Stopped at once: the longest images.
STOPPED = ["sine", "sweep 120 s", "tones 60 s"]



# The runs' burn-in record goes here, not into the user's own.
STATE = tempfile.TemporaryDirectory(prefix="brumvale-first-sound.")

# A programme file whose first step plays tones of a minute each, beside reference pink.
TONES_PROGRAMME = os.path.join(STATE.name, "tones.programme")
with open(TONES_PROGRAMME, "w") as programme:
    programme.write("30m tones --dwell 60\n10m reference-pink\n")
SIGNALS["tones 60 s step"][1] = TONES_PROGRAMME
STOPPED.append("tones 60 s step")


def program_environment():
    return dict(os.environ, LANGUAGE="en_US", LANG="en_US.UTF-8", XDG_STATE_HOME=STATE.name)


def first_sound(build, args, log):
    """Milliseconds from exec to the first sound at the sink, or the reason there was none."""
    proc, t0, heard = start_until_heard(build, args, program_environment(), log)
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
    status = proc.wait()
    # The sink winds down from the stream before the next one comes.
    time.sleep(1)
    if heard is None:
        return f"nothing was heard; the program ended with status {status}"
    if status != 0:
        return f"the program ended with status {status}"
    return (heard - t0) * 1000


def stopped_at_once(build, args, log):
    """Milliseconds from a SIGTERM sent once the program catches it to its exit."""
    env = program_environment()
    proc = subprocess.Popen([f"{build}/brumvale", "--no-window", "--volume", "0", *args],
                            env=env, stdout=log, stderr=log)
    # The signal is caught once its disposition in /proc says so (SigCgt, bit 15 for SIGTERM).
    while proc.poll() is None:
        try:
            with open(f"/proc/{proc.pid}/status") as status:
                caught = next(int(line.split()[1], 16) for line in status
                              if line.startswith("SigCgt:"))
        except (OSError, StopIteration):
            caught = 0
        if caught & (1 << (signal.SIGTERM - 1)):
            break
        time.sleep(0.001)
    t0 = time.monotonic()
    proc.send_signal(signal.SIGTERM)
    proc.wait()
    elapsed = (time.monotonic() - t0) * 1000
    time.sleep(1)
    return elapsed


def table(title, names, results, tries):
    print(f"\n{title}, ms, median of {tries} (range)")
    for n in names:
        values = [v for v in results[n] if not isinstance(v, str)]
        failed = [v for v in results[n] if isinstance(v, str)]
        if not values:
            print(f"  {n:15} did not play: {'; '.join(failed)}")
            continue
        note = f"  ({len(values)} of {tries} counted: {'; '.join(failed)})" if failed else ""
        print(f"  {n:15} {statistics.median(values):6.0f} "
              f"({min(values):.0f}-{max(values):.0f}){note}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--tries", type=int, default=3)
    parser.add_argument("--signals", default=",".join(SIGNALS),
                        help="comma-separated, of: " + ", ".join(SIGNALS))
    parser.add_argument("--log", default=os.devnull, help="where the program's output goes")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    names = [n.strip() for n in args.signals.split(",") if n.strip()]
    for n in names:
        if n not in SIGNALS:
            sys.exit(f"no signal {n!r}; the signals are: {', '.join(SIGNALS)}")
    if FLOOR not in names:
        names.insert(0, FLOOR)
    stopped = [n for n in STOPPED if n in names]

    heard = {n: [] for n in names}
    ended = {n: [] for n in stopped}
    with open(args.log, "a") as log:
        for t in range(args.tries):
            order = names[t % len(names):] + names[:t % len(names)]
            for n in order:
                heard[n].append(first_sound(build, SIGNALS[n], log))
                if n in ended:
                    ended[n].append(stopped_at_once(build, SIGNALS[n], log))
    table("exec to the first sound at the sink", names, heard, args.tries)
    table("SIGTERM at once to exit", stopped, ended, args.tries)


if __name__ == "__main__":
    main()
