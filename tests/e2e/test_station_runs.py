"""updater-station's --check-after, its time limit, Ctrl-C and its rows on a terminal,
against a few simulated cards in real time."""
import json
import os
import pty
import signal
import subprocess
import time
import unittest

import station_bench as sb


class CheckAfter(unittest.TestCase):
    """--check-after: INFO on each updated card, its versions against the package's."""

    def test_a_card_that_still_reports_an_old_version_fails(self):
        # The FPGA is forced on both; the second card also gets device1, yet reports its
        # old device1 version afterwards, as a card that did not take the image would.
        bench = sb.Bench([("COM45", sb.card_options()), ("COM46", sb.card_options(["device1"]))],
                         ini=sb.package_ini(forced=["FPGA"]))
        self.addCleanup(bench.cleanup)
        bench.start_cards()
        try:
            proc, _ = sb.run_station(bench.dir, ["--out", "out", "--check-after", "COM45", "COM46"])
        finally:
            bench.stop_cards()
        self.assertEqual(proc.returncode, 1, proc.stdout.decode("latin-1")[-3000:])
        out = os.path.join(bench.dir, "out")
        with open(os.path.join(out, "summary.json"), encoding="utf-8") as f:
            cards = json.load(f)["cards"]
        self.assertEqual([(c["port"], c["result"], c["failedStep"], c["detail"], c["written"]) for c in cards],
                         [("COM45", "updated", None, None, ["FPGA"]),
                          ("COM46", "failed", "check-after", "device1 1.10 (package 1.20)", ["device1", "FPGA"])])
        self.assertEqual(sorted(os.listdir(out)),
                         sorted(p + e for p in ("COM45", "COM46") for e in (".json", ".log", ".info.json", ".info.log"))
                         + ["summary.csv", "summary.json"])
        for port in ("COM45", "COM46"):
            with open(os.path.join(out, port + ".info.log"), encoding="latin-1") as f:
                self.assertIn("Device1 Version: ", f.read(), port)


class StopNamesTheStepUnderWay(unittest.TestCase):
    """A card stopped in the middle of device1, with the FPGA due after it."""

    def test_the_time_limit_during_device1_names_device1(self):
        bench = sb.Bench([("COM47", sb.card_options(["device1", "fpga"]))], ini=sb.package_ini())
        self.addCleanup(bench.cleanup)
        bench.start_cards()
        try:
            proc, _ = sb.run_station(bench.dir, ["--out", "out", "--time-limit", "12", "COM47"])
        finally:
            bench.stop_cards()
        self.assertEqual(proc.returncode, 1)
        with open(os.path.join(bench.dir, "out", "summary.json"), encoding="utf-8") as f:
            card = json.load(f)["cards"][0]
        with open(os.path.join(bench.dir, "out", "COM47.log"), encoding="latin-1") as f:
            log = f.read()
        # Stopped in device1's driver load: nothing of the FPGA after it, in the log or the row.
        self.assertIn("Loading ISP Driver...", log)
        self.assertNotIn("FPGA update file", log.split("Loading ISP Driver...")[1])
        self.assertNotIn("Failed to set timeout", log)
        self.assertEqual((card["result"], card["failedStep"], card["exitStatus"]), ("stopped", "device1", 130))
        self.assertIn(b"stopped (device1)", proc.stdout)


class StationStopsChildren(unittest.TestCase):
    """Two up-to-date cards; the station is interrupted, or the cards outlive the time limit."""

    def setUp(self):
        self.bench = sb.Bench([("COM41", sb.card_options(), None, None, []),
                               ("COM42", sb.card_options(), None, None, [])])
        self.addCleanup(self.bench.cleanup)
        self.bench.start_cards()

    def summary(self):
        with open(os.path.join(self.bench.dir, "out", "summary.json"), encoding="utf-8") as f:
            return json.load(f)

    def test_a_card_past_the_time_limit_is_stopped_and_its_log_kept(self):
        proc, wall = sb.run_station(self.bench.dir, ["--out", "out", "--time-limit", "3", "--jobs", "1",
                                                  "COM41", "COM42"])
        self.assertEqual(proc.returncode, 1)
        cards = self.summary()["cards"]
        for card in cards:
            # Asked to stop, the updater ends by itself with its interrupt status.
            self.assertEqual((card["result"], card["failedStep"], card["exitStatus"]), ("stopped", "start-up", 130))
            self.assertRegex(card["detail"], r"^stopped after \d s, past the time limit$")
            self.assertTrue(os.path.isfile(os.path.join(self.bench.dir, "out", card["log"])))
        # One at a time: the second starts when the first is stopped.
        self.assertGreater(wall, 6)

    def test_all_runs_every_port_the_updater_lists(self):
        proc, _ = sb.run_station(self.bench.dir, ["--out", "out", "--all"])
        self.assertEqual(proc.returncode, 0, proc.stdout.decode("latin-1")[-3000:])
        self.assertEqual([(c["port"], c["result"]) for c in self.summary()["cards"]],
                         [("COM41", "up to date"), ("COM42", "up to date")])

    def test_rows_are_redrawn_in_place_on_a_terminal(self):
        master, slave = pty.openpty()
        proc = subprocess.Popen([sb.STATION_BIN, "--out", "out", "COM41", "COM42"], cwd=self.bench.dir,
                                stdin=subprocess.DEVNULL, stdout=slave, stderr=subprocess.PIPE,
                                env=dict(os.environ, TERM="xterm"))
        os.close(slave)
        out = b""
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:  # the station closed the terminal's last writer
                break
            if not chunk:
                break
            out += chunk
        os.close(master)
        self.assertEqual(proc.wait(timeout=60), 0, out[-2000:])
        text = out.decode("latin-1")
        # Each redraw goes back up over the two rows and clears each before writing it.
        redraws = text.count("\x1b[2A")
        self.assertGreater(redraws, 3)
        self.assertEqual(text.count("\r\x1b[2KCOM41 "), redraws + 1)
        self.assertIn("\r\n2 of 2 cards passed.\r\n", text)

    def test_interrupt_stops_every_child_and_writes_the_summary(self):
        proc = subprocess.Popen([sb.STATION_BIN, "--out", "out", "COM41", "COM42"], cwd=self.bench.dir,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        time.sleep(3)
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=30)
        self.assertEqual(proc.returncode, 1)
        s = self.summary()
        self.assertTrue(s["interrupted"])
        self.assertEqual([(c["result"], c["failedStep"]) for c in s["cards"]],
                         [("interrupted", "start-up")] * 2)
        self.assertIn(b"0 of 2 cards passed (interrupted).", out)
        self.assertEqual(sb.updaters_in(self.bench.dir), [])


if __name__ == "__main__":
    unittest.main()
