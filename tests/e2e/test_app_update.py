"""The real updater's update check against the simulated card."""
import unittest

import harness

OPENED = ("\nSuccessfully open the com port COM7\nWait...\nUsb device : CP2102."
          "\nFlash already programmed...Updating firmware"
          "\nNow communicating with the card to obtain version information..."
          "\nCard version 3 && RD version 2.10."
          "\nAnswer to devtype: #DEVTYPE HDMITO3GSDI\n")
STARS = "* * * * * * * * * * * * * * * * * * * * * * * * * * * * *"
BANNER = ("\n\n" + STARS + "\n"
          "\t\t\t\t\t\t\t*\r*\t\t\tHDMI TO 3G-SDI rev.3\n"
          "*\t\t\t\t\t\t\t*\n"
          "\t\t\t\t\t\t\t*\r*\tUpdater Version   -> 1.20\n"
          "*\t\t\t\t\t\t\t*\n"
          "\t\t\t\t\t\t\t*\r*\tSoftware Version   -> 2.10\n" + STARS + "\n")
CLOSING = "\nReset Device.\n\nCom port closed.\n\nExit updater.\n" + harness.PROMPT


pattern = harness.pattern


FPGA = pattern(1500, 11)


def update_ini(firmware):
    return harness.ini_text([
        ("Setup", [("comport", "COM7")]),
        ("Hardware", [("Card Type", "HDMITO3GSDI")]),
        ("Device Version", [("device1", "1.10"), ("device5", "1.10"), ("FPGA", "1.02"),
                            ("Micro", "2.05")]),
        ("Device Firmware", firmware),
        ("Force Update", [("device1", "0"), ("device5", "0"), ("FPGA", "0"), ("Micro", "0"),
                          ("EDID", "0")]),
    ])


def programming_commands(report):
    return [c for c in report["commands"] if c.startswith(("#FLASHW", "#EDID", "#GAMMA"))]


class UpdateCheck(unittest.TestCase):
    def scenario(self, card_options=(), files=None, firmware=()):
        s = harness.Scenario(card_options, files=files, ini=update_ini(list(firmware)))
        self.addCleanup(s.cleanup)
        return s

    def test_up_to_date_card_writes_nothing_and_exits_zero(self):
        firmware = [("device1", "d1.bin"), ("device5", "d5.bin"), ("FPGA", "fpga.bin"),
                    ("Micro", "m.mot"), ("EDID", "edid.bin")]
        files = {"d1.bin": b"1", "d5.bin": b"5", "fpga.bin": FPGA, "m.mot": b"S0",
                 "edid.bin": bytes(128)}
        run, report = self.scenario(files=files, firmware=firmware).run(timeout=120)
        self.assertFalse(run.timed_out)
        fpga_line = run.stdout[run.stdout.find("\nFPGA Version: "):].split("\n\n")[0]
        self.assertIn(fpga_line, ("\nFPGA Version: 1.02\r", "\nFPGA Version: 1.02"))
        self.assertEqual(run.stdout,
                         OPENED + BANNER +
                         "\nMicro Version: 2.05\nDevice1 Version: 1.10\nDevice5 Version: 1.10"
                         "\nThe device 1 is up to date.\nThe device 5 is up to date."
                         "\nThe Micro firmware is up to date." + fpga_line + "\n"
                         "\nThe FPGA bitstream is up to date." + CLOSING)
        self.assertNotIn("Looking for", run.stdout)
        self.assertEqual(run.stderr, harness.verdict_text("up to date", [
            ("Micro", "up to date"), ("device1", "up to date"), ("device5", "up to date"),
            ("FPGA", "up to date"), ("EDID", "not written")]))
        self.assertEqual(run.returncode, 0)
        self.assertEqual(programming_commands(report), [])
        self.assertEqual([(g["mask"], g["latch"]) for g in report["gpio"]],
                         [(3, 3), (2, 0), (2, 2)])

    def test_older_card_gets_its_verdicts_and_lookups(self):
        options = ["--micro-version=2.04", "--device1-version=1.09", "--device5-version=1.9",
                   "--fpga-version=1.01"]
        # Only the FPGA's file is there: the other outdated components cannot be written,
        # so nothing is, rather than leave the card half updated.
        run, report = self.scenario(options, files={"fpga.bin": FPGA},
                                    firmware=[("FPGA", "fpga.bin")]).run(timeout=180)
        self.assertFalse(run.timed_out)
        out = run.stdout
        verdicts = ("\nMicro Version: 2.04\nDevice1 Version: 1.09\nDevice5 Version: 1.9"
                    "\nThe device 1 need to be updated.\nThe device 5 need to be updated."
                    "\nThe micro need to be updated.\nFPGA Version: 1.01")
        self.assertIn(verdicts, out)
        lookups = ("\nThe FPGA need to be updated."
                   "\nLooking for MICRO update file."
                   "\nThe MICRO update file cannot be retrieved or opened."
                   "\nLooking for Device1 update file."
                   "\nThe Device1 update file cannot be retrieved or opened."
                   "\nLooking for Device5 update file."
                   "\nThe Device5 update file cannot be retrieved or opened."
                   "\nLooking for FPGA update file.\nFound fpga.bin.")
        self.assertTrue(out.endswith(lookups + "\nNothing was written to the card." + CLOSING),
                        out[-600:])
        self.assertEqual(programming_commands(report), [])
        self.assertEqual(run.returncode, 1)


if __name__ == "__main__":
    unittest.main()
