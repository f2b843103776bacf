"""The USB bridge as Updater.exe meets it under wine: its runtime library missing, a
bridge that fails, and the part numbers it reports."""
import re
import unittest

import wine_harness as wh

COM = 81
OPENED = "\nSuccessfully open the com port COM%d\nWait..." % COM
NOT_FOUND = ("\nUsb device : not found.\nPlease Make Sure the Device is connected and powered.\r"
             "\nIf you still get this message please update the virtual com driver with the application: "
             "CP210x_VCP_Win_XP_S2K3_Vista_7.exe from the release directory.")
CARD_ANSWERS = ("\nFlash already programmed...Updating firmware"
                "\nNow communicating with the card to obtain version information..."
                "\nCard version 3 && RD version 2.10."
                "\nAnswer to devtype: #DEVTYPE HDMITO3GSDI\n"
                "\nError wrong card type for that updater.\n")
CLOSING = "\nReset Device.\n\nCom port closed.\n\nExit updater.\n"


class BridgeUnderWine(unittest.TestCase):
    def test_bridge_outcomes(self):
        cases = [
            # name, relay DLL next to the exe, card options, text after "Wait...", latch writes
            # seen, the pattern of standard error (the reason beside the fixed texts)
            ("library missing", False, [], NOT_FOUND, [],
             r"\r\nCP210xRuntime\.dll was not found \(Windows error 126\); looked for beside the program "
             r"\(.+\), in the system folders, in the working directory \(.+\) and in the PATH folders\.\r\n"),
            ("bridge fails", True, ["--bridge-fails"], NOT_FOUND, [],
             # Each call's failure said once: the part number, then the reset's latch writes.
             re.escape("\r\nCP210xRuntime.dll: the part number call (ordinal 3) failed with code 255.\r\n"
                       "\r\nCP210xRuntime.dll: the GPIO latch call (ordinal 2) failed with code 255.\r\n")),
            ("CP2101", True, ["--part-number=1"], "\nUsb device : CP2101." + CARD_ANSWERS,
             [(3, 3), (2, 0), (2, 2)], ""),
            ("CP2103", True, ["--part-number=3"], "\nUsb device : CP2103." + CARD_ANSWERS,
             [(3, 3), (2, 0), (2, 2)], ""),
            ("other part", True, ["--part-number=4"], "\nUsb device : Unknown." + CARD_ANSWERS,
             [(3, 3), (2, 0), (2, 2)], ""),
        ]
        # No card type: a run that reaches the card ends at the type check.
        ini = wh.ini_text(COM, [])
        for name, dll, options, middle, latches, errors in cases:
            with self.subTest(name):
                s = wh.WineScenario(COM, options, ini=ini, bridge_dll=dll)
                self.addCleanup(s.cleanup)
                run, report = s.run(timeout=120)
                self.assertFalse(run.timed_out, run.stdout[-500:])
                self.assertEqual(run.stdout, wh.crlf(OPENED + middle + CLOSING) + wh.PROMPT)
                self.assertTrue(re.fullmatch(errors, wh.harness.split_verdict(run.stderr)[0]), run.stderr[:500])
                self.assertEqual(run.returncode, 1)
                self.assertEqual([(g["mask"], g["latch"]) for g in report["gpio"]], latches)


if __name__ == "__main__":
    wh.main()
