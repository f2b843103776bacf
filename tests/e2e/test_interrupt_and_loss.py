"""The real updater stopped by SIGINT and its kin against the simulated card: exit 130,
bridge lines at a normal start, the terminal as it was, the message printed."""
import json
import os
import pty
import signal
import termios
import time
import unittest

import harness

from live_run import IMAGE1, IN_TRANSFER, INTERRUPTED, Running, update_scenario


IDLE = "\nInterrupted: nothing was being written to the card."


class Interrupt(unittest.TestCase):
    def scenario(self):
        return update_scenario(self)

    def check_interrupted(self, s, run, sig, ending=INTERRUPTED, absent=()):
        sent = time.monotonic()
        run.proc.send_signal(sig)
        status, out, err = run.finish(10)
        took = time.monotonic() - sent
        report = s.card.stop()
        self.assertEqual(status, 130, out)
        self.assertLess(took, 1.0)
        self.assertTrue(out.endswith(ending), out[-400:])
        for text in absent:
            self.assertNotIn(text, out)
        self.assertNotIn("\nReset Device.\n", out)
        self.assertNotIn("\nTotal Time : ", out)
        head, verdict = harness.split_verdict(err)
        self.assertEqual(head, "")
        self.assertTrue(verdict.startswith("Outcome: interrupted\n"), err)
        # The bridge's last state: normal start, reset released.
        last = report["gpio"][-1]
        self.assertEqual((last["mask"], last["latch"]), (3, 3))
        self.assertEqual(report["latch"] & 3, 3)
        return report

    def test_interrupt_during_a_vxp_transfer(self):
        s = self.scenario()
        run = Running(s, ["--report", "record.json"])
        self.assertTrue(run.wait_for(IN_TRANSFER, 120), run.out)
        time.sleep(0.3)
        report = self.check_interrupted(s, run, signal.SIGINT)
        # The transfer was cut: the flash does not hold the image.
        self.assertNotEqual(report["vxp"]["flash1"]["hex"], IMAGE1.hex())
        with open(os.path.join(s.dir, "record.json"), encoding="utf-8") as f:
            record = json.load(f)
        self.assertEqual(record["outcome"], "interrupted")
        self.assertEqual(record["exitStatus"], 130)

    def test_each_signal_during_the_start_up_wait(self):
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                s = self.scenario()
                run = Running(s)
                self.assertTrue(run.wait_for("\nWait...", 30), run.out)
                time.sleep(0.3)
                # Nothing is written during the start-up's wait: no half image to warn of.
                self.check_interrupted(s, run, sig, IDLE)

    def test_a_stop_before_any_transfer_warns_of_no_half_image(self):
        # INFO writes nothing at all; an update stopped in its start-up has written nothing yet.
        for args in (["INFO"], []):
            with self.subTest(args=args):
                s = self.scenario()
                run = Running(s, args)
                self.assertTrue(run.wait_for("\nWait...", 30), run.out)
                time.sleep(0.3)
                self.check_interrupted(s, run, signal.SIGINT, IDLE, ["Usb device : not found."])

    def test_interrupt_during_a_key_read_restores_the_terminal(self):
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        before = termios.tcgetattr(slave)
        s = self.scenario()
        run = Running(s, ["STATUS"], stdin=slave)
        self.assertTrue(run.wait_for("Press Enter to refresh or 'Q' to quit ", 120), run.out)
        time.sleep(0.3)
        # The key is being read without echo, one key at a time.
        during = termios.tcgetattr(slave)
        self.assertEqual(during[3] & (termios.ICANON | termios.ECHO), 0)
        run.proc.send_signal(signal.SIGINT)
        status, out, _ = run.finish(10)
        report = s.card.stop()
        after = termios.tcgetattr(slave)
        os.close(slave)
        self.assertEqual(status, 130, out)
        self.assertTrue(out.endswith(IDLE), out[-300:])
        self.assertEqual(after, before)
        last = report["gpio"][-1]
        self.assertEqual((last["mask"], last["latch"]), (3, 3))

    def test_second_interrupt_ends_at_once(self):
        s = self.scenario()
        run = Running(s)
        self.assertTrue(run.wait_for("\nWait...", 30), run.out)
        run.proc.send_signal(signal.SIGINT)
        run.proc.send_signal(signal.SIGINT)
        status, _, _ = run.finish(10)
        s.card.stop()
        self.assertEqual(status, 130)


if __name__ == "__main__":
    unittest.main()
