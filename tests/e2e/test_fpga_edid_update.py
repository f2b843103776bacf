"""The real updater writes the FPGA bitstream and the EDID of a type-7 card."""
import re
import unittest

import harness


pattern = harness.pattern


FPGA = pattern(2000, 3)
EDID = pattern(128, 5)
EDID2 = pattern(256, 7)

PROGRAMMING = "\n->Programming FPGA...\n"
FPGA_DONE = PROGRAMMING + "\rJob at 50.20 %\rJob at 100.00 %\nSuccess"
STARS = "\n/**********************************/\n"
EDID_TIME = re.compile(r"\nTotal Time : 0 minutes \d+ seconds\.\n\n")


def update_ini(edid_name="edid.bin"):
    return harness.ini_text([
        ("Setup", [("comport", "COM7")]),
        ("Hardware", [("Card Type", "HDMITO3GSDI")]),
        ("Device Version", [("device1", "1.10"), ("device5", "1.10"), ("FPGA", "1.03"),
                            ("Micro", "2.05")]),
        ("Device Firmware", [("FPGA", "fpga.bin"), ("EDID", edid_name)]),
        ("Force Update", [("device1", "0"), ("device5", "0"), ("FPGA", "0"), ("Micro", "0"),
                          ("EDID", "1")]),
    ])


class FpgaAndEdid(unittest.TestCase):
    def scenario(self, card_options=(), edid=EDID, edid_name="edid.bin"):
        files = {"fpga.bin": FPGA, edid_name: edid}
        s = harness.Scenario(card_options, files=files, ini=update_ini(edid_name))
        self.addCleanup(s.cleanup)
        return s

    def edid_part(self, out):
        start = out.find("\n->Program EDID with  ")
        self.assertGreaterEqual(start, 0, out)
        return out[start:]

    def test_newer_fpga_and_forced_edid_are_written(self):
        run, report = self.scenario().run(timeout=180)
        self.assertFalse(run.timed_out)
        out = run.stdout
        self.assertIn("\nFPGA Version: 1.02", out)
        self.assertIn("\nThe FPGA need to be updated.", out)
        self.assertIn("\nLooking for FPGA update file.\nFound fpga.bin.", out)
        self.assertIn("\nLooking for EDID update file.\nFound edid.bin.", out)
        self.assertIn(FPGA_DONE, out)
        edid = self.edid_part(out)
        self.assertTrue(edid.startswith("\n->Program EDID with  128 bytes...\nSuccess\n"), edid)
        self.assertRegex(edid, EDID_TIME)
        self.assertLess(out.find(FPGA_DONE), out.find("\n->Program EDID"))
        head, verdict = harness.split_verdict(run.stderr)
        self.assertEqual(head, "")
        self.assertTrue(verdict.startswith("Outcome: updated\n"), verdict)
        self.assertIn("\n  FPGA: written\n  EDID: written\n", verdict)
        self.assertEqual(run.returncode, 0)
        self.assertEqual(report["fpga"]["bitstream"], FPGA.hex())
        self.assertTrue(report["fpga"]["complete"])
        self.assertEqual(report["fpga"]["announced"], 2000)
        self.assertEqual(report["edid"]["edid"], EDID.hex())
        self.assertEqual(report["edid"]["result"], "S")
        self.assertIn("#FLASHW 2000", report["commands"])
        self.assertIn("#EDID 1", report["commands"])

    def test_two_block_edid_and_refused_group(self):
        run, report = self.scenario(["--fpga-refuse-group=40"], edid=EDID2).run(timeout=180)
        self.assertFalse(run.timed_out)
        self.assertIn(FPGA_DONE, run.stdout)
        self.assertTrue(self.edid_part(run.stdout).startswith("\n->Program EDID with  256 bytes...\nSuccess\n"))
        self.assertEqual(run.returncode, 0)
        self.assertEqual(report["fpga"]["bitstream"], FPGA.hex())
        self.assertEqual(report["fpga"]["verdicts"].count("!"), 1)
        self.assertEqual(report["edid"]["edid"], EDID2.hex())
        self.assertIn("#EDID 2", report["commands"])

    def test_refused_block_and_edid_error_fail_the_run(self):
        run, report = self.scenario(["--fpga-refuse-block=1", "--edid-force-error"]).run(timeout=180)
        self.assertFalse(run.timed_out)
        self.assertIn(PROGRAMMING + "\rJob at 50.20 %\nFile Lenght : 2000\n" + STARS, run.stdout)
        self.assertNotIn("Job at 100.00 %", run.stdout)
        edid = self.edid_part(run.stdout)
        self.assertTrue(edid.startswith("\n->Program EDID with  128 bytes...\nFailed\n"), edid)
        self.assertRegex(edid, EDID_TIME)
        self.assertNotIn("Unable to write EDID information", run.stdout)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(report["fpga"]["bitstream"], FPGA[:1000].hex())
        self.assertEqual(report["edid"]["edid"], "")

    def test_silent_card_times_out_and_edid_still_goes(self):
        run, report = self.scenario(["--fpga-silent"]).run(timeout=180)
        self.assertFalse(run.timed_out)
        self.assertIn("\nFound edid.bin.Request timeout.\n\nFile Lenght : 0\n" + STARS, run.stdout)
        self.assertNotIn(PROGRAMMING, run.stdout)
        self.assertTrue(self.edid_part(run.stdout).startswith("\n->Program EDID with  128 bytes...\nSuccess\n"))
        self.assertEqual(run.returncode, 1)
        self.assertEqual(report["fpga"]["announced"], 2000)
        self.assertEqual(report["fpga"]["received_size"], 0)
        self.assertEqual(report["edid"]["edid"], EDID.hex())
        # About five seconds pass between the command and the EDID's.
        times = dict(zip(report["commands"], report["firmware"]["commandTimesMs"]))
        gap = times["#EDID 1"] - times["#FLASHW 2000"]
        self.assertGreaterEqual(gap, 5000 - 20)
        self.assertLess(gap, 5000 + 1500)

    def test_upper_case_edid_name_is_refused(self):
        # Judged with the whole package before the first write: the FPGA is not written either.
        run, report = self.scenario(edid_name="EDID.BIN").run(timeout=180)
        self.assertFalse(run.timed_out)
        self.assertNotIn(FPGA_DONE, run.stdout)
        self.assertIn("\nFound EDID.BIN.The EDID update file is invalid.\n"
                      "\nNothing was written to the card.\nReset Device.\n", run.stdout)
        self.assertNotIn("#EDID 1", report["commands"])
        self.assertFalse(any(c.startswith("#FLASHW") for c in report["commands"]))
        self.assertEqual(run.returncode, 1)


if __name__ == "__main__":
    unittest.main()
