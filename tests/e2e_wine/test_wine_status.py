"""STATUS of Updater.exe under wine with keys from a pipe: every byte is one key, and
the end of input counts as Q, so the report and the closing key wait never hang."""
import time
import unittest

import wine_harness as wh

COM = 91
REPORT_HEAD = "\n/********** VXP STATUS ***********/ \n"
REPORT_TAIL = "\n/******** END OF VXP STATUS ********/ \nPress Enter to refresh or 'Q' to quit "
CLOSED = "\nCom port closed.\n\nExit updater.\n"


class StatusKeysUnderWine(unittest.TestCase):
    def run_status(self, keys):
        ini = wh.ini_text(COM, [("Hardware", [("Card Type", "HDMITO3GSDI")])])
        s = wh.WineScenario(COM, ini=ini)
        self.addCleanup(s.cleanup)
        run, report = s.run(["STATUS"], stdin=keys, timeout=120)
        self.assertFalse(run.timed_out, run.stdout[-500:])
        return run, report

    def test_reports_per_key_until_q_or_end_of_input(self):
        for keys, reports in ((b"\nq", 2), (b"", 1), (b"x\rQ", 3)):
            with self.subTest(keys=keys):
                run, report = self.run_status(keys)
                self.assertEqual(run.stdout.count(wh.crlf(REPORT_HEAD)), reports)
                self.assertEqual(run.stdout.count(wh.crlf(REPORT_TAIL)), reports)
                # Each report asks the card afresh: four queries per report.
                self.assertEqual(report["vxp"]["frames"], 4 * reports)
                # The closing key wait on a pipe at its end returns at once.
                self.assertTrue(run.stdout.endswith(wh.crlf(CLOSED) + wh.PROMPT), run.stdout[-300:])
                self.assertEqual(run.returncode, 0)
                self.assertEqual([(g["mask"], g["latch"]) for g in report["gpio"]], [(3, 3)])


if __name__ == "__main__":
    wh.main()
