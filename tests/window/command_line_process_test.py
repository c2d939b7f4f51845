#!/usr/bin/env python3
"""The real brumvale program on a machine with no display at all (over ssh, on a text console):
--help, --version and bad arguments answer on the terminal and exit without a window."""

import os
import subprocess
import sys
import unittest

PROGRAM = sys.argv.pop(1)

# A hang guard only: each of these runs returns long before it.
LIMIT_SECONDS = 30


def run(*args, language="en_US"):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LANGUAGE", "LC_ALL",
                        "LC_MESSAGES", "LANG")}
    env["LANG"] = language + ".UTF-8"
    env["LANGUAGE"] = language
    return subprocess.run([PROGRAM, *args], capture_output=True, env=env, timeout=LIMIT_SECONDS)


class NoDisplayTest(unittest.TestCase):
    def test_help_prints_the_options_in_the_users_language(self):
        cases = {
            "en_US": ["Waveform: Sine, Square,", "--timer <minutes>", "Timer(Pick an action)",
                      "--no-window", "Plays in the terminal, without"],
            "zh_CN": ["波形设置: 正弦波, 方波, 三角波, 白噪声, 粉红噪声", "请输入煲箱时间(分钟): 1-32767",
                      "--no-window", "不打开窗口，在终端中播放"],
            "zh_TW": ["波形設置: 正弦波, 方波, 三角波, 白噪聲, 粉紅噪聲", "請輸入煲箱時間(分鍾): 1-32767",
                      "--no-window", "不打開窗口，在終端中播放"],
        }
        for language, phrases in cases.items():
            for option in ("--help", "-h"):
                with self.subTest(language=language, option=option):
                    result = run(option, language=language)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(result.stderr, b"")
                    out = result.stdout.decode("utf-8")
                    self.assertTrue(out.startswith("Usage: brumvale [options]\n"), out)
                    self.assertIn("brumvale --waveform pink --start --timer 480 --action exit\n", out)
                    for phrase in phrases:
                        self.assertIn(phrase, out)

    def test_version_prints_the_name_and_version(self):
        for args in (["--version"], ["-v"], ["-platform", "xcb", "--version"]):
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout, b"Brumvale 1.27\n")
                self.assertEqual(result.stderr, b"")

    def test_bad_arguments_print_one_line_and_exit_2(self):
        cases = {
            "unknown option": (["--colour", "red"], "brumvale: Unknown option 'colour'."),
            "missing value": (["--waveform"], "brumvale: Missing value after '--waveform'."),
            "frequency too low": (["--frequency", "19"],
                                  "brumvale: --frequency '19': Invalid setting! (20-20000)"),
            "unknown waveform": (["--waveform", "saw", "--start"],
                                 "brumvale: --waveform 'saw': Invalid setting! "
                                 "(sine|square|triangle|white|pink)"),
            "timer without action": (["--waveform", "pink", "--start", "--timer", "480"],
                                     "brumvale: --timer needs --action <stop|exit|shutdown>"),
            "zero minutes": (["--timer", "0", "--action", "exit"],
                             "brumvale: --timer '0': Invalid setting! (1-32767)"),
            "stray argument": (["pink"], "brumvale: Unexpected argument 'pink'."),
        }
        for name, (args, line) in cases.items():
            with self.subTest(name):
                result = run(*args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(result.stderr.decode("utf-8"), line + "\n")

    def test_no_window_refuses_the_shutdown_action_before_playing(self):
        # A countdown nobody sees cannot be cancelled.
        for language, reason in (
                ("en_US", "a shutdown countdown nobody sees cannot be cancelled; use stop or exit"),
                ("zh_CN", "无人看见的关机倒计时无法取消，请用 stop 或 exit"),
                ("zh_TW", "無人看見的關機倒計時無法取消，請用 stop 或 exit")):
            with self.subTest(language):
                result = run("--no-window", "--timer", "480", "--action", "shutdown",
                             language=language)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(result.stderr.decode("utf-8"),
                                 "brumvale: --action 'shutdown' with --no-window: " + reason + "\n")

    def test_errors_use_the_users_language_where_the_window_has_the_words(self):
        for language, line in (("zh_CN", "brumvale: --frequency '5': 无效设置！ (20-20000)\n"),
                               ("zh_TW", "brumvale: --frequency '5': 無效設置！ (20-20000)\n")):
            with self.subTest(language):
                result = run("--frequency", "5", language=language)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr.decode("utf-8"), line)


if __name__ == "__main__":
    unittest.main(verbosity=1)
