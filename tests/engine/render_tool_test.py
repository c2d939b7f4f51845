#!/usr/bin/env python3
"""brumvale-render end to end: its images against an independent computation of the synthesis,
its preview file, and its handling of bad arguments."""

import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

TOOL = sys.argv.pop(1)
P = 3.14159625
TWO_P = 6.2831925


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def clamp(v):
    return max(-32768.0, min(32767.0, v))


def expected_image(kind, freq, left, right, reversed_):
    """One second at 44,100 Hz, amplitude 8214, gain 4, worked out from the formulas."""
    frames = 44100
    angular = float(freq) * TWO_P
    dt = 1.0 / frames
    amp = 8214.0
    t = 0.0
    data = bytearray(4 * frames)
    for k in range(frames):
        theta = angular * t
        if kind == 1:
            v = math.sin(theta) * amp * 4
        elif kind == 2:
            s = math.sin(theta)
            v = (1.0 if s > 0 else -1.0 if s < 0 else 0.0) * amp * 4
        else:
            n = math.floor(theta / TWO_P)
            phase = (theta - 2 * n * P) / 2 / P
            v = (abs(phase - 0.5) * 4 - 1) * amp * 4
        v = clamp(f32(v))
        lv = round(v) if left else 0
        if reversed_:
            v = clamp(-v)
        rv = round(v) if right else 0
        struct.pack_into("<hh", data, 4 * k, lv, rv)
        t += dt
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16, 1, 2,
                         44100, 176400, 4, 16, b"data", len(data))
    return header + bytes(data)


def run(*args):
    return subprocess.run([TOOL, *args], capture_output=True)


class RenderToolTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def render(self, kind, freq, left=1, right=1, reversed_=1):
        out = self.path("a.wav")
        result = run("--kind", str(kind), "--frequency", str(freq), "--left", str(left),
                     "--right", str(right), "--reversed", str(reversed_), "--out", out)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(out, "rb") as f:
            return f.read()

    def test_images_match_the_independent_computation(self):
        cases = [(kind, freq, 1, 1, 1) for kind in (1, 2, 3) for freq in (20, 441, 1000, 19999, 20000)]
        cases += [(kind, 1000, l, r, p) for kind in (1, 3) for l in (0, 1) for r in (0, 1) for p in (0, 1)]
        for case in cases:
            with self.subTest(kind=case[0], freq=case[1], left=case[2], right=case[3], reversed=case[4]):
                self.assertEqual(self.render(*case), expected_image(*case))

    def test_defaults_are_both_channels_in_reversed_phase(self):
        out = self.path("d.wav")
        self.assertEqual(run("--kind", "1", "--frequency", "1000", "--out", out).returncode, 0)
        with open(out, "rb") as f:
            self.assertEqual(f.read(), expected_image(1, 1000, 1, 1, 1))

    def test_standard_output_gets_the_same_image(self):
        result = run("--kind", "3", "--frequency", "440", "--out", "-")
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, expected_image(3, 440, 1, 1, 1))

    def test_sox_reads_one_second_of_16_bit_stereo(self):
        if shutil.which("soxi") is None:
            self.skipTest("sox is not installed")
        out = self.path("s.wav")
        run("--kind", "1", "--frequency", "1000", "--out", out)
        self.assertEqual(os.path.getsize(out), 176444)
        info = {key: subprocess.run(["soxi", flag, out], capture_output=True, text=True).stdout.strip()
                for key, flag in (("channels", "-c"), ("rate", "-r"), ("bits", "-b"), ("samples", "-s"))}
        self.assertEqual(info, {"channels": "2", "rate": "44100", "bits": "16", "samples": "44100"})

    def test_preview_is_a_png_of_the_requested_size_for_every_kind(self):
        for kind in range(1, 6):
            png = self.path(f"p{kind}.png")
            result = run("--kind", str(kind), "--preview", png, "--width", "200", "--height", "80")
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(png, "rb") as f:
                head = f.read(24)
            self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
            self.assertEqual(struct.unpack(">II", head[16:24]), (200, 80))

    def test_bad_arguments_exit_2_with_one_line_and_write_nothing(self):
        out = self.path("bad.wav")
        cases = {
            "unknown option": ["--kind", "1", "--frequency", "1000", "--colour", "red", "--out", out],
            "kind 0": ["--kind", "0", "--frequency", "1000", "--out", out],
            "kind 6": ["--kind", "6", "--frequency", "1000", "--out", out],
            "frequency 19": ["--kind", "1", "--frequency", "19", "--out", out],
            "frequency 20001": ["--kind", "1", "--frequency", "20001", "--out", out],
            "frequency not a number": ["--kind", "1", "--frequency", "1k", "--out", out],
            "pink noise to a file": ["--kind", "5", "--frequency", "1000", "--out", out],
            "missing value": ["--kind", "1", "--frequency", "1000", "--out"],
            "no output": ["--kind", "1", "--frequency", "1000"],
            "channel flag 2": ["--kind", "1", "--frequency", "1000", "--left", "2", "--out", out],
        }
        for name, args in cases.items():
            with self.subTest(name):
                result = run(*args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                self.assertTrue(result.stderr.startswith(b"brumvale-render: "))
                self.assertEqual(len(result.stderr.decode().splitlines()), 1)
                self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    unittest.main(verbosity=1)
