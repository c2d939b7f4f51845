#!/usr/bin/env python3
"""The real brumvale program's --history on a machine with no display and no sound server: the
burn-in record's totals per output device, in the user's language."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

PROGRAM = sys.argv.pop(1)

# A hang guard only: each of these runs returns long before it.
LIMIT_SECONDS = 30

HEADER = ("# Brumvale burn-in record\n"
          "# session\tpart\tstart\tend\tseconds\tended\tdevice\tdescription\twaveform\tfrequency\t"
          "channels\tphase\tvolume_db\n")


def line(session, part, start, end, seconds, ended, device, description, waveform="pink",
         frequency=""):
    return "\t".join([session, str(part), start, end, str(seconds), ended, device, description,
                      waveform, frequency, "both", "reversed", "-12.0"]) + "\n"


# Headphones played 10 h, then 2 h 30 min before the session moved to the built-in output for
# 45 min; a session cut off after 59 s; a device whose description holds a tab; and a line that
# was damaged.
RECORD = (HEADER
          + line("0000000000000001", 1, "2026-12-12T10:00:00Z", "2026-12-12T20:00:00Z", 36000,
                 "stop", "alsa_output.usb", "Studio Headphones")
          + line("0000000000000002", 1, "2026-12-13T08:00:00Z", "2026-12-13T10:30:00Z", 9000,
                 "moved", "alsa_output.usb", "Studio Headphones")
          + line("0000000000000002", 2, "2026-12-13T10:30:00Z", "2026-12-13T11:15:00Z", 2700,
                 "timer", "alsa_output.pci", "內建音效 Analog Stereo")
          + "0000000000000009\t1\t2026-12-13T11:15:00Z\t2026-12-1\n"
          + line("0000000000000003", 1, "2026-12-01T09:00:00Z", "2026-12-01T09:00:59Z", 59,
                 "cut-off", "alsa_output.pci", "Built-in Audio", "sine", "1000")
          + line("0000000000000004", 1, "2026-11-30T20:00:00Z", "2026-11-30T20:20:30Z", 1230,
                 "exit", "bluez_output.00_1B_66", "Momentum\\tWireless"))

EXPECTED = {
    "en_US": "Output device           Played       Sessions  Last played\n"
             "Studio Headphones       12 h 30 min  2         2026-12-13\n"
             "內建音效 Analog Stereo  0 h 45 min   2         2026-12-13\n"
             "Momentum Wireless       0 h 20 min   1         2026-11-30\n",
    "zh_CN": "输出设备                播放时间         次数  最近播放\n"
             "Studio Headphones       12 小时 30 分钟  2     2026-12-13\n"
             "內建音效 Analog Stereo  0 小时 45 分钟   2     2026-12-13\n"
             "Momentum Wireless       0 小时 20 分钟   1     2026-11-30\n",
    "zh_TW": "輸出裝置                播放時間         次數  最近播放\n"
             "Studio Headphones       12 小時 30 分鐘  2     2026-12-13\n"
             "內建音效 Analog Stereo  0 小時 45 分鐘   2     2026-12-13\n"
             "Momentum Wireless       0 小時 20 分鐘   1     2026-11-30\n",
}

SKIPPED = {
    "en_US": "%s: skipped line 6, which is no burn-in record (the file keeps it)",
    "zh_CN": "%s：第 6 行不是煲箱记录，已跳过（文件中仍保留该行）",
    "zh_TW": "%s：第 6 行不是煲箱記錄，已略過（檔案中仍保留該行）",
}

NOTHING = {
    "en_US": "No burn-in has been recorded yet.\n",
    "zh_CN": "尚无煲箱记录。\n",
    "zh_TW": "尚無煲箱記錄。\n",
}


class HistoryTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.state = os.path.join(self.dir.name, "state")
        self.record = os.path.join(self.state, "brumvale", "burn-in.tsv")
        self.runtime = os.path.join(self.dir.name, "runtime")
        os.makedirs(self.runtime, mode=0o700)

    def write_record(self, path=None):
        path = path or self.record
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(RECORD)

    def run_history(self, language, state_home=True, zone="UTC"):
        """--history with no display, no sound server to be found, and the dates of the time
        zone `zone`."""
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LANGUAGE", "LC_ALL",
                            "LC_MESSAGES", "LANG", "XDG_STATE_HOME", "PULSE_SERVER")}
        env.update(LANG=language + ".UTF-8", LANGUAGE=language, TZ=zone,
                   XDG_RUNTIME_DIR=self.runtime, PULSE_SERVER="unix:/nonexistent/native",
                   HOME=self.dir.name)
        if state_home:
            env["XDG_STATE_HOME"] = self.state
        return subprocess.run([PROGRAM, "--history"], capture_output=True, env=env,
                              timeout=LIMIT_SECONDS)

    def test_prints_each_devices_time_most_played_first_in_the_users_language(self):
        self.write_record()
        for language, expected in EXPECTED.items():
            with self.subTest(language):
                result = self.run_history(language)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout.decode("utf-8"), expected)
                # One warning for the damaged line, which stays in the file.
                self.assertEqual(result.stderr.decode("utf-8"),
                                 "brumvale: " + SKIPPED[language] % self.record + "\n")
                with open(self.record, encoding="utf-8") as f:
                    self.assertEqual(f.read(), RECORD)

    def test_without_a_record_says_nothing_has_been_recorded(self):
        for language, expected in NOTHING.items():
            with self.subTest(language):
                result = self.run_history(language)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout.decode("utf-8"), expected)
                self.assertEqual(result.stderr, b"")
                self.assertFalse(os.path.exists(self.state))

    def test_without_xdg_state_home_the_record_is_in_the_home_directory(self):
        self.write_record(os.path.join(self.dir.name, ".local", "state", "brumvale",
                                       "burn-in.tsv"))
        result = self.run_history("en_US", state_home=False)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.decode("utf-8"), EXPECTED["en_US"])

    def test_counts_a_session_in_the_hour_the_local_clock_skips(self):
        # 02:30 on the last Sunday of March is no time in Berlin, but the record's times are UTC.
        os.makedirs(os.path.dirname(self.record))
        with open(self.record, "w", encoding="utf-8") as f:
            f.write(HEADER + line("0000000000000001", 1, "2026-03-29T02:30:00Z",
                                  "2026-03-29T04:30:00Z", 7200, "stop", "alsa_output.usb",
                                  "Studio Headphones"))
        result = self.run_history("en_US", zone="Europe/Berlin")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.stdout.decode("utf-8"),
                         "Output device      Played     Sessions  Last played\n"
                         "Studio Headphones  2 h 0 min  1         2026-03-29\n")

    def test_a_record_that_cannot_be_read_is_said_and_fails(self):
        cases = {
            "a directory": lambda: os.makedirs(self.record),
        }
        for name, make in cases.items():
            with self.subTest(name):
                shutil.rmtree(self.state, ignore_errors=True)
                os.makedirs(self.state)
                make()
                result = self.run_history("en_US")
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, b"")
                stderr = result.stderr.decode("utf-8")
                self.assertTrue(stderr.startswith(f"brumvale: {self.record}: "), stderr)
                self.assertEqual(stderr.count("\n"), 1, stderr)

    def test_a_record_that_cannot_be_read_is_said_in_the_users_language(self):
        os.makedirs(self.record)
        for language, reason in (("en_US", ": Is a directory"),
                                 ("zh_CN", "：无法读取煲箱记录（这是一个目录）"),
                                 ("zh_TW", "：無法讀取煲箱記錄（這是一個資料夾）")):
            with self.subTest(language):
                result = self.run_history(language)
                self.assertEqual((result.returncode, result.stdout), (1, b""))
                self.assertEqual(result.stderr.decode("utf-8"),
                                 f"brumvale: {self.record}{reason}\n")


if __name__ == "__main__":
    unittest.main(verbosity=1)
