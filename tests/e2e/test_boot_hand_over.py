"""The real updater against a card whose firmware runs but ignores the boot line and
answers no probe: the boot ROM's synchronisation fails (result 55), the start-up sends
the hand-over sequence, the firmware hands over to its boot state, and the second
dialogue programs the microcontroller; the run then goes on with the new firmware."""
import unittest

import harness
from test_flash_blank_card import objcopy_mot, programming_text

pattern = harness.pattern

FIRST_DIALOGUE = ("\nSuccessfully open the com port COM7\nWait...\nUsb device : CP2102."
                  "\nFlash is not programmed (BOOT MODE).\nMICRO Mode OK...Now starting the FDT program...\n"
                  "\nSet the device in boot rom mode.\n\n->CHECKING COMMUNICATION WITH SH2..."
                  "\nNow Retry at lower baud rate.")
HAND_OVER = ("\nYou are using an old firmware...Now programming the FLASH ...\n"
             "Be sure to upload the most recent firmware ")
AFTER = ("\nThe firmware was just updated.\n\nNow communicating with the card to obtain version information..."
         "\nCard version 3 && RD version 2.10.\nAnswer to devtype: #DEVTYPE HDMITO3GSDI\n")
CLOSING = "\nReset Device.\n\nCom port closed.\n\nExit updater.\n" + harness.PROMPT


class BootHandOver(unittest.TestCase):
    def test_firmware_that_ignores_the_boot_line_is_handed_over_and_programmed(self):
        micro, main, write = pattern(64, 1), pattern(700, 2), pattern(500, 3)
        text, image = objcopy_mot(pattern(2048, 4))
        ini = harness.ini_text([
            ("Setup", [("comport", "COM7")]),
            ("Hardware", [("Card Type", "HDMITO3GSDI")]),
            ("Device Version", [("device1", "1.10"), ("device5", "1.10"), ("FPGA", "1.02"),
                                ("Micro", "2.05")]),
            ("Device Firmware", [("Micro", "fw.mot")]),
            ("Force Update", [("device1", "0"), ("device5", "0"), ("FPGA", "0"), ("Micro", "0"),
                              ("EDID", "0")]),
        ])
        s = harness.Scenario(["--start=firmware", "--firmware-kind=ignores-boot-line"], ini=ini,
                             files={"fw.mot": text, "uGen7144.cde": micro, "Genm7144.cde": main,
                                    "Genw7144.cde": write})
        self.addCleanup(s.cleanup)
        run, report = s.run(timeout=240)
        self.assertFalse(run.timed_out, run.stdout[-500:])
        self.assertEqual(run.returncode, 0, run.stdout[-1500:])
        expected_start = FIRST_DIALOGUE + HAND_OVER + programming_text(64, 1024)
        self.assertTrue(run.stdout.startswith(expected_start), run.stdout[:2000])
        rest = run.stdout[len(expected_start):]
        # No time line on this path; identified by the firmware just written.
        self.assertTrue(rest.startswith(AFTER), rest[:600])
        self.assertIn("\nThe Micro firmware is up to date.", rest)
        self.assertNotIn("\nLooking for MICRO update file.", rest)
        self.assertTrue(run.stdout.endswith(CLOSING), run.stdout[-500:])

        self.assertEqual(report["firmware"]["handOvers"], 1)
        boot = report["bootrom"]
        self.assertEqual(bytes.fromhex(boot["microKernel"]["hex"]), micro)
        self.assertEqual(bytes.fromhex(boot["mainKernel"]["hex"]), main)
        self.assertEqual(bytes.fromhex(boot["writeKernel"]["hex"]), write)
        written = [(w["address"], bytes.fromhex(w["hex"])) for w in boot["written"]]
        self.assertEqual(written, [(0x000, image[:1024]), (0x800, image[1024:])])
        self.assertTrue(report["programmed"])
        self.assertEqual(report["running"], "firmware")
        latches = [(g["mask"], g["latch"]) for g in report["gpio"]]
        # Released; two boot entries (the second after the hand-over); the ending's restart; the final reset.
        self.assertEqual(latches, [(3, 3), (1, 0), (2, 0), (2, 2), (1, 0), (2, 0), (2, 2), (1, 1), (2, 0),
                                   (2, 2), (2, 0), (2, 2)])


if __name__ == "__main__":
    unittest.main()
