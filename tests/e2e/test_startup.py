"""The real updater's link start-up and closing against the simulated card."""
import unittest

import harness

OPENED = "\nSuccessfully open the com port COM7\nWait..."
CLOSING = "\nReset Device.\n\nCom port closed.\n\nExit updater.\n" + harness.PROMPT
NO_BRIDGE = ("\nUsb device : not found."
             "\nPlease Make Sure the Device is connected and powered.\r"
             "\nIf you still get this message please update the virtual com driver with the application: "
             "CP210x_VCP_Win_XP_S2K3_Vista_7.exe from the release directory.")
SETUP_ONLY = harness.ini_text([("Setup", [("comport", "COM7")])])


def latches(report):
    return [(g["mask"], g["latch"]) for g in report["gpio"]]


class StartUp(unittest.TestCase):
    def scenario(self, card_options=(), ini=SETUP_ONLY):
        s = harness.Scenario(card_options, ini=ini)
        self.addCleanup(s.cleanup)
        return s

    def test_running_firmware_is_probed_identified_and_reset_at_the_end(self):
        s = self.scenario()
        run, report = s.run(timeout=60)
        self.assertFalse(run.timed_out)
        self.assertEqual(run.stdout,
                         OPENED + "\nUsb device : CP2102."
                         "\nFlash already programmed...Updating firmware"
                         "\nNow communicating with the card to obtain version information..."
                         "\nCard version 3 && RD version 2.10."
                         "\nAnswer to devtype: #DEVTYPE HDMITO3GSDI\n"
                         "\nError wrong card type for that updater.\n" + CLOSING)
        self.assertEqual(run.stderr, harness.verdict_text(
            "failed (Error wrong card type for that updater.)",
            [(c, "not tried") for c in ("Micro", "device1", "device5", "FPGA", "EDID")]))
        self.assertEqual(run.returncode, 1)
        self.assertEqual(report["commands"], ["#DEVTYPE\n", "#DEVERSION", "#DEVTYPE"])
        self.assertEqual(latches(report), [(3, 3), (2, 0), (2, 2)])
        gpio = [g["ms"] for g in report["gpio"]]
        times = report["firmware"]["commandTimesMs"]
        launched = s.card.card_ms(run.started)
        # The 7000 ms wait comes between the port's opening and the bridge.
        self.assertGreaterEqual(gpio[0] - launched, 7000 - 20)
        self.assertLess(gpio[0] - launched, 7000 + 2000)
        self.assertGreater(times[0], gpio[0])
        self.assertLess(times[0] - gpio[0], 100)
        # "Reset Device.", 5000 ms, reset held 500 ms, released.
        self.assertGreaterEqual(gpio[1] - times[-1], 5000 - 20)
        self.assertGreaterEqual(gpio[2] - gpio[1], 500 - 5)
        self.assertLess(gpio[2] - gpio[1], 700)
        # With standard input at its end the key prompt does not hold the process.
        self.assertLess(s.card.card_ms(run.ended) - gpio[2], 1000)
        self.assertEqual(report["running"], "firmware")

    def test_card_type_is_accepted_when_it_matches(self):
        ini = harness.ini_text([("Setup", [("comport", "com7")]),
                                ("Hardware", [("Card Type", "HDMITO3GSDI")])])
        run, report = self.scenario(ini=ini).run(timeout=120)
        self.assertFalse(run.timed_out)
        self.assertTrue(run.stdout.startswith(OPENED + "\nUsb device : CP2102.\nFlash already programmed"), run.stdout)
        self.assertIn("\t\t\t\t\t\t\t*\r*\t\t\tHDMI TO 3G-SDI rev.3\n", run.stdout)
        self.assertNotIn("wrong card type", run.stdout)
        self.assertTrue(run.stdout.endswith(CLOSING), run.stdout)
        self.assertEqual(latches(report)[0], (3, 3))
        self.assertEqual(latches(report)[-2:], [(2, 0), (2, 2)])

    def test_failing_bridge_ends_the_start_up_before_any_line_moves(self):
        run, report = self.scenario(["--bridge-fails"]).run(timeout=60)
        self.assertEqual(run.stdout, OPENED + NO_BRIDGE + CLOSING)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(report["gpio"], [])
        self.assertEqual(report["link"]["hostBytes"], 0)

    def test_part_numbers_are_named(self):
        for number, name in ((1, "CP2101"), (3, "CP2103"), (7, "Unknown")):
            with self.subTest(number=number):
                run, _ = self.scenario(["--part-number=%d" % number]).run(timeout=60)
                self.assertTrue(run.stdout.startswith(OPENED + "\nUsb device : %s." % name), run.stdout)

    def test_boot_program_answer_asks_for_a_manual_restart(self):
        run, report = self.scenario(["--start=bootprogram"]).run(timeout=60)
        self.assertEqual(run.stdout,
                         OPENED + "\nUsb device : CP2102."
                         "\nThe BOOT program needs to be reboot  -> Please reboot the card and try again" + CLOSING)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(report["link"]["hostBytes"], 100)  # ten probes of 10 bytes
        self.assertEqual(report["link"]["heardBytes"], 100)
        self.assertEqual(latches(report), [(3, 3), (2, 0), (2, 2)])
        self.assertEqual(report["running"], "firmware")

    def test_port_problems_stop_before_the_card_is_touched(self):
        cases = [
            ("COM8", "\nCannot open the COM8"),
            ("lpt1", "\nThe com port must be COMXX"),
        ]
        for port, message in cases:
            with self.subTest(port=port):
                ini = harness.ini_text([("Setup", [("comport", port)])])
                run, report = self.scenario(ini=ini).run(timeout=60)
                self.assertEqual(run.stdout, message + CLOSING)
                self.assertEqual(run.returncode, 1)
                self.assertEqual(report["gpio"], [])
                self.assertEqual(report["link"]["hostBytes"], 0)

    def test_missing_ini_entry(self):
        run, report = self.scenario(ini="[Setup]\r\nport=COM7\r\n").run(timeout=60)
        self.assertEqual(run.stdout, "\nUnable to get the comport from the ini file." + CLOSING)
        self.assertEqual(report["gpio"], [])


if __name__ == "__main__":
    unittest.main()
