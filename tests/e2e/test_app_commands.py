"""The real updater's command line against the simulated card."""
import unittest

import harness
from test_app_update import BANNER, OPENED, update_ini

NO_RESET_CLOSING = "\nCom port closed.\n\nExit updater.\n" + harness.PROMPT
USAGE = "Must be VERIFY, STATUS, CMD, GAMMA.\n"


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
            (["REMOTE"], USAGE, 2),
            (["FOO"], USAGE, 2),
            (["VERIFY"], USAGE, 2),
            (["GAMMA"], USAGE, 2),
            # "--" ends the options: what follows is the command line as typed.
            (["--", "VERIFY", "DEVICE1"], "\nUnable to find the firmware for device 1.\n", 1),
            (["--no-wait", "--", "verify", "fpga"], "\nVerify is not implemented yet for the FPGA.\n", 1),
            (["--", "--help"], USAGE, 2),
            (["--", "--", "STATUS"], USAGE, 2),
            (["gamma", "x" * 260], "\nThe file name is too long (259 characters at most).\n", 2),
        ]
        for args, action, status in cases:
            with self.subTest(args=args[0] + " " + (args[1][:10] if len(args) > 1 else "")):
                run, report = self.run_args(args)
                self.assertFalse(run.timed_out)
                self.assertEqual(run.stdout, OPENED + BANNER + action + NO_RESET_CLOSING)
                self.assertEqual(harness.split_verdict(run.stderr)[0], "")
                self.assertEqual(run.returncode, status)
                # A command leaves the card as it is: no reset pulse.
                self.assertEqual([(g["mask"], g["latch"]) for g in report["gpio"]], [(3, 3)])

    def test_a_refused_option_prints_the_usage_on_standard_error(self):
        cases = [
            (["--bogus", "STATUS"], "Unknown option: --bogus\n"),
            (["--port", "LPT1"], "Bad option: --port: a port is COMn, a device path, serial:SN or usb-path:LOCATION\n"),
        ]
        for args, why in cases:
            with self.subTest(args=args):
                run, _ = self.run_args(args)
                self.assertEqual(run.returncode, 2)
                self.assertEqual(run.stdout, "")
                self.assertEqual(run.stderr, why + USAGE + "Options go before the command; --help lists them.\n")

    def test_double_dash_alone_runs_the_update_check(self):
        runs = {}
        for args in ([], ["--"], ["--no-wait", "--"]):
            run, report = self.run_args(args)
            self.assertFalse(run.timed_out)
            runs[" ".join(args)] = (run.stdout, run.stderr, run.returncode,
                                    [(g["mask"], g["latch"]) for g in report["gpio"]])
        plain = runs[""]
        # The update check, then the reset pulse.
        self.assertTrue(plain[0].startswith(OPENED + BANNER + "\nMicro Version: "), plain[0])
        self.assertEqual(plain[3], [(3, 3), (2, 0), (2, 2)])
        self.assertEqual(runs["--"], plain)
        self.assertEqual(runs["--no-wait --"], plain)

    def test_help_lists_the_commands_and_the_options(self):
        run, _ = self.run_args(["--help"])
        self.assertEqual(run.returncode, 0)
        for word in ("\n  INFO ", "\n  PLAN ", "\n  VERIFY DEVICE1|DEVICE5 ", "--report", "--no-wait",
                     "--check-package", "--port", "--log", "--verify", "--list-ports", "--version"):
            self.assertIn(word, run.stdout)


if __name__ == "__main__":
    unittest.main()
