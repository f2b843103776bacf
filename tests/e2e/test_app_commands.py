"""The real updater's command line against the simulated card."""
import unittest

import harness
from test_app_update import BANNER, OPENED, update_ini

NO_RESET_CLOSING = "\nCom port closed.\n\nExit updater.\n" + harness.PROMPT


class CommandLine(unittest.TestCase):
    def run_args(self, args):
        s = harness.Scenario(ini=update_ini([("device1", "missing.bin")]))
        self.addCleanup(s.cleanup)
        return s.run(args, timeout=120)

    def test_commands_that_do_not_reach_the_card(self):
        cases = [
            (["verify", "fpga"], "\nVerify is not implemented yet for the FPGA.\n", 1),
            (["VERIFY", "device1"], "\nUnable to find the firmware for device 1.\n", 1),
            (["VERIFY", "DEVICE9"],
             "\nBad arguments: VERIFY must be follow by device name: DEVICE1, DEVICE5...\n", 2),
            (["REMOTE"], "Must be VERIFY, STATUS, CMD, GAMMA.\nOr INFO, PLAN.\n", 2),
            (["gamma", "x" * 260], "\nThe file name is too long (259 characters at most).\n", 2),
        ]
        for args, action, status in cases:
            with self.subTest(args=args[0] + " " + (args[1][:10] if len(args) > 1 else "")):
                run, report = self.run_args(args)
                self.assertFalse(run.timed_out)
                self.assertEqual(run.stdout, OPENED + BANNER + action + NO_RESET_CLOSING)
                self.assertEqual(run.returncode, status)
                # A command leaves the card as it is: no reset pulse.
                self.assertEqual([(g["mask"], g["latch"]) for g in report["gpio"]], [(3, 3)])


if __name__ == "__main__":
    unittest.main()
