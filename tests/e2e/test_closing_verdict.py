"""The closing verdict of the real updater on a pipe: after the closing lines, on
standard error only, the outcome and each component's; --quiet leaves it out, and
standard output is the same byte for byte either way."""
import re
import signal
import time
import unittest

import harness
from live_run import IN_TRANSFER, Running, update_scenario
from test_vxp_update import FDRIVER, IMAGE1, IMAGE5, SFDRIVER

TIME = re.compile(r"\d+ minutes \d+ seconds")
CLOSING = "\nReset Device.\n\nCom port closed.\n\nExit updater.\n" + harness.PROMPT


def device5_ini():
    return harness.ini_text([
        ("Setup", [("comport", "COM7")]),
        ("Hardware", [("Card Type", "HDMITO3GSDI")]),
        ("Device Version", [("device1", "1.10"), ("device5", "1.20"), ("FPGA", "1.02"),
                            ("Micro", "2.05")]),
        ("Device Firmware", [("device1", "vxp/device1.bin"), ("device5", "vxp/device5.bin")]),
        ("Force Update", [("device1", "0"), ("device5", "0"), ("FPGA", "0"), ("Micro", "0"),
                          ("EDID", "0")]),
    ])


class ClosingVerdict(unittest.TestCase):
    def test_an_update_that_passes(self):
        s = update_scenario(self)
        run = Running(s)
        status, out, err = run.finish(240)
        self.assertEqual(status, 0, out[-400:])
        self.assertTrue(out.endswith("\nTotal Time : " + out.rsplit("\nTotal Time : ", 1)[1]))
        self.assertTrue(out.endswith(CLOSING), out[-300:])
        self.assertNotIn("Outcome", out)
        self.assertEqual(err, harness.verdict_text("updated", [
            ("Micro", "up to date"), ("device1", "written"), ("device5", "up to date"),
            ("FPGA", "up to date"), ("EDID", "not written")]))

    def test_a_refusal_at_device5_and_the_same_output_with_quiet(self):
        files = {"vxp/device1.bin": IMAGE1, "vxp/device5.bin": IMAGE5,
                 "SFDriver.bin": SFDRIVER, "FDriver.bin": FDRIVER}
        runs = []
        for args in ([], ["--quiet"]):
            s = harness.Scenario(["--vxp-erase-delay-ms=3000", "--vxp-status-device=1"], files=files,
                                 ini=device5_ini())
            self.addCleanup(s.cleanup)
            run, _ = s.run(args, timeout=240)
            self.assertFalse(run.timed_out)
            self.assertEqual(run.returncode, 1, run.stdout[-400:])
            runs.append(run)
        verdict, quiet = runs
        tail = ("\nSetting ISP Mode...\nErasing device...\nDevice not setted !\nPress a key to continue ... "
                + CLOSING)
        self.assertTrue(verdict.stdout.endswith(tail), verdict.stdout[-300:])
        self.assertEqual(TIME.sub("T", verdict.stdout), TIME.sub("T", quiet.stdout))
        self.assertEqual(quiet.stderr, "")
        self.assertEqual(verdict.stderr, harness.verdict_text("failed", [
            ("Micro", "up to date"), ("device1", "up to date"), ("device5", "failed (Device not setted !)"),
            ("FPGA", "up to date"), ("EDID", "not written")]))

    def test_an_interrupted_run(self):
        s = update_scenario(self)
        run = Running(s)
        self.assertTrue(run.wait_for(IN_TRANSFER, 120), run.out)
        time.sleep(0.3)
        run.proc.send_signal(signal.SIGINT)
        status, out, err = run.finish(10)
        self.assertEqual(status, 130)
        self.assertTrue(out.endswith("\nInterrupted: the card may hold an incomplete image; run the update again."),
                        out[-300:])
        self.assertEqual(err, "\n" + harness.verdict_text("interrupted", [
            ("Micro", "up to date"), ("device1", "failed (interrupted)"), ("device5", "up to date"),
            ("FPGA", "up to date"), ("EDID", "not written")]))


if __name__ == "__main__":
    unittest.main()
