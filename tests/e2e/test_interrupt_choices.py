"""The real updater and the signals around a run: one the caller chose to ignore stays
ignored, and a Ctrl-C at the closing key wait ends the wait, not the run's outcome."""
import json
import os
import pty
import signal
import time
import unittest

import harness
from live_run import IMAGE1, INTERRUPTED, Running, update_scenario

CLOSING = "\nReset Device.\n\nCom port closed.\n\nExit updater.\n" + harness.PROMPT


def signal_masks(pid):
    """The signals the process ignores and those it catches, as sets of numbers."""
    masks = {}
    with open("/proc/%d/status" % pid, encoding="ascii") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("SigIgn", "SigCgt"):
                bits = int(value.strip(), 16)
                masks[key] = {n for n in range(1, 65) if bits >> (n - 1) & 1}
    return masks["SigIgn"], masks["SigCgt"]


def ignoring(signals):
    def preexec():
        for sig in signals:
            signal.signal(sig, signal.SIG_IGN)
    return preexec


def read_record(s):
    with open(os.path.join(s.dir, "record.json"), encoding="utf-8") as f:
        return json.load(f)


class IgnoredSignals(unittest.TestCase):
    """Started with some signals ignored (nohup, a background job), the updater catches
    only the others; an ignored one sent during the start-up wait changes nothing."""

    CASES = [
        # ignored by the caller, sent during the run, exit status
        ((signal.SIGHUP,), signal.SIGHUP, 0),
        ((signal.SIGINT, signal.SIGQUIT), signal.SIGINT, 0),
        ((signal.SIGTERM,), signal.SIGTERM, 0),
        ((signal.SIGHUP,), signal.SIGINT, 130),
        ((), signal.SIGHUP, 130),
    ]
    CAUGHT = {signal.SIGINT, signal.SIGTERM, signal.SIGHUP}

    def test_each_ignored_signal_stays_ignored(self):
        for ignored, sent, status in self.CASES:
            with self.subTest(ignored=[s.name for s in ignored], sent=sent.name):
                s = update_scenario(self)
                run = Running(s, ["--report", "record.json"], preexec_fn=ignoring(ignored))
                self.assertTrue(run.wait_for("\nWait...", 30), run.out)
                ign, cgt = signal_masks(run.proc.pid)
                self.assertEqual(ign & self.CAUGHT, set(ignored) & self.CAUGHT)
                self.assertEqual(cgt & self.CAUGHT, self.CAUGHT - set(ignored))
                run.proc.send_signal(sent)
                got, out, err = run.finish(180)
                report = s.card.stop()
                self.assertEqual(got, status, out[-500:])
                self.assertEqual(harness.split_verdict(err)[0], "")
                record = read_record(s)
                if status == 0:
                    self.assertTrue(out.endswith(CLOSING), out[-500:])
                    self.assertEqual(report["vxp"]["flash1"]["hex"], IMAGE1.hex())
                    self.assertEqual(record["outcome"], "success")
                else:
                    # Stopped in the start-up's wait: nothing was being written.
                    self.assertTrue(out.endswith("\nInterrupted: nothing was being written to the card."),
                                    out[-500:])
                    self.assertEqual(record["outcome"], "interrupted")
                last = report["gpio"][-1]
                self.assertEqual((last["mask"], last["latch"]), (3, 3) if status else (2, 2))


class InterruptAtTheClosingPrompt(unittest.TestCase):
    """The key wait after "Exit updater." runs on a terminal; a Ctrl-C there ends it with
    the run's own status and outcome, and no alarm."""

    def test_the_outcome_is_the_runs_own(self):
        cases = [
            # files of the package, exit status, outcome
            ("the update is complete", True, 0, "success"),
            ("the device1 file is missing", False, 1, "failure"),
        ]
        for name, with_image, status, outcome in cases:
            with self.subTest(name):
                master, slave = pty.openpty()
                self.addCleanup(os.close, master)
                s = update_scenario(self)
                if not with_image:
                    os.remove(os.path.join(s.dir, "vxp", "device1.bin"))
                run = Running(s, ["--report", "record.json"], stdin=slave)
                self.assertTrue(run.wait_for(harness.PROMPT, 180), run.out[-500:])
                time.sleep(0.3)
                # Still waiting for its key.
                self.assertIsNone(run.proc.poll())
                run.proc.send_signal(signal.SIGINT)
                got, out, err = run.finish(10)
                os.close(slave)
                report = s.card.stop()
                self.assertEqual(got, status, out[-500:])
                self.assertTrue(out.endswith(CLOSING), out[-500:])
                self.assertNotIn("Interrupted", out)
                self.assertEqual(harness.split_verdict(err)[0], "")
                record = read_record(s)
                self.assertEqual((record["outcome"], record["exitStatus"]), (outcome, status))
                self.assertEqual(report["vxp"]["flash1"]["hex"] == IMAGE1.hex(), with_image)
                # The reset pulse ended the run's traffic; the wait added none.
                self.assertEqual([(g["mask"], g["latch"]) for g in report["gpio"]][-2:], [(2, 0), (2, 2)])


if __name__ == "__main__":
    unittest.main()
