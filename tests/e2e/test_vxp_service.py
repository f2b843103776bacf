"""VERIFY and STATUS of the real updater against the simulated card's VXP."""
import os
import re
import unittest

import harness


pattern = harness.pattern


IMAGE5 = pattern(600, 11)
CLOSED = "\nCom port closed.\n\nExit updater.\n" + harness.PROMPT
PROGRESS = re.compile(r"\rJob at \d+\.\d\d % --- Mismatch Total \d+")
REPORT_HEAD = "\n/********** VXP STATUS ***********/ \n"
REPORT_TAIL = "\n/******** END OF VXP STATUS ********/ \nPress Enter to refresh or 'Q' to quit "


def service_ini():
    return harness.ini_text([
        ("Setup", [("comport", "COM7")]),
        ("Hardware", [("Card Type", "HDMITO3GSDI")]),
        ("Device Firmware", [("device5", "fw/device5.bin"), ("device1", "device1.bin")]),
    ])


class VxpService(unittest.TestCase):
    def scenario(self, card_options=(), flash5=None):
        files = {"fw/device5.bin": IMAGE5}
        if flash5 is not None:
            files["flash5.bin"] = flash5
        s = harness.Scenario(card_options, files=files, ini=service_ini())
        if flash5 is not None:
            s.card.options.append("--vxp-flash5-file=" + os.path.join(s.dir, "flash5.bin"))
        self.addCleanup(s.cleanup)
        return s

    def verify_text(self, out):
        start = out.find("\nFile Size : 600 bytes")
        self.assertGreaterEqual(start, 0, out)
        end = out.find(CLOSED)
        self.assertGreater(end, start, out)
        return PROGRESS.sub("", out[start:end])

    def test_verify_of_an_equal_flash(self):
        run, report = self.scenario(flash5=IMAGE5).run(["VERIFY", "DEVICE5"], timeout=120)
        self.assertFalse(run.timed_out)
        text = self.verify_text(run.stdout)
        self.assertRegex(text, r"^\nFile Size : 600 bytes\nSetting ISP Mode..."
                               r"\rJob at 100% ----- Mismatch Total 0 \t\t\t\t\n"
                               r"\nTotal Time : 0 minutes \d+ seconds\.\n$")
        self.assertTrue(run.stdout.endswith(CLOSED), run.stdout)
        self.assertEqual(run.returncode, 0)
        vxp = report["vxp"]
        self.assertEqual(vxp["modes"], [{"operation": 512, "device": 5, "start": 0, "length": 600}])
        self.assertEqual(vxp["reads"], 19)
        self.assertEqual(vxp["flash5"]["hex"], IMAGE5.hex(), "verify writes nothing")

    def test_verify_counts_a_differing_byte(self):
        flash = bytearray(IMAGE5)
        flash[333] ^= 0x80
        run, _ = self.scenario(flash5=bytes(flash)).run(["verify", "device5"], timeout=120)
        self.assertFalse(run.timed_out)
        self.assertIn("\rJob at 100% ----- Mismatch Total 1 \t\t\t\t\n", self.verify_text(run.stdout))

    def test_status_refreshes_on_a_key_and_quits_on_q(self):
        options = ["--vxp-name=VXP GF9450 A", "--vxp-type=0xab", "--vxp-osd-status=5",
                   "--vxp-config-status=2", "--vxp-memory-bits=0x8311", "--vxp-osd-calibration=5",
                   "--vxp-video-calibration=0x123"]
        run, report = self.scenario(options).run(["STATUS"], stdin=b"\rq", timeout=120)
        self.assertFalse(run.timed_out)
        out = run.stdout
        self.assertEqual(out.count(REPORT_HEAD), 2, out)
        self.assertEqual(out.count(REPORT_TAIL), 2, out)
        # The report's layout is pinned by the unit tests (ShowStatus.*); here each
        # option travels through cardsim's command line, the wire and the real program;
        # the lines below differ from the card's defaults wherever the option does.
        first = out[out.find(REPORT_HEAD):out.find(REPORT_TAIL) + len(REPORT_TAIL)]
        second = out[out.rfind(REPORT_HEAD):out.rfind(REPORT_TAIL) + len(REPORT_TAIL)]
        self.assertEqual(first, second)
        for part in ("\nDevice Name         -> VXP GF9450 A\n",
                     "\nDevice Type         -> GFab\n",
                     "\nOSD Load Status     -> Memory overflow\n",
                     "\nConfig Status       -> Configuration complete\n",
                     "           SDRAM 3 Not Detected\n    OSD Memory:",
                     "           CS1 Not Detected           CS5 Not Detected\n",
                     "    OSD : \n           Byte 0 : Passed            Byte 2 : Passed\n"
                     "           Byte 1 : Not Passed",
                     "            Byte 8 : Passed\n"
                     "           Byte 4 : Not Passed            Byte 9 : Not Passed\n" + REPORT_TAIL):
            self.assertIn(part, first)
        self.assertTrue(out.endswith(REPORT_TAIL + CLOSED), out[-200:])
        self.assertEqual(run.returncode, 0)
        self.assertEqual(report["vxp"]["frames"], 8)

    def test_status_ends_at_the_end_of_input(self):
        run, report = self.scenario().run(["STATUS"], stdin=None, timeout=120)
        self.assertFalse(run.timed_out)
        self.assertEqual(run.stdout.count(REPORT_HEAD), 1)
        self.assertTrue(run.stdout.endswith(REPORT_TAIL + CLOSED), run.stdout[-200:])
        self.assertEqual(report["vxp"]["frames"], 4)


if __name__ == "__main__":
    unittest.main()
