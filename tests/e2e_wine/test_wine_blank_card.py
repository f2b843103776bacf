"""Updater.exe under wine programs a blank card's microcontroller from its boot ROM."""
import re
import unittest

import wine_harness as wh
from test_flash_blank_card import programming_text  # the same dialogue as on Linux

COM = 61
MICRO_KERNEL = wh.KERNELS["uGen7144.cde"]


class BlankCardUnderWine(unittest.TestCase):
    def test_blank_card_is_programmed_at_start_up(self):
        image = wh.pattern(1024 + 384, 4)
        # No card type: the run ends once the programmed card has identified itself.
        ini = wh.ini_text(COM, [("Device Firmware", [("Micro", "fw.mot")])])
        files = dict(wh.KERNELS, **{"fw.mot": wh.mot_file(image)})
        s = wh.WineScenario(COM, ["--start=blank"], ini=ini, files=files)
        self.addCleanup(s.cleanup)
        run, report = s.run(timeout=300)
        self.assertFalse(run.timed_out, run.stdout[-500:])

        start = wh.crlf("\nSuccessfully open the com port COM%d\nWait...\nUsb device : CP2102."
                        "\nFlash is not programmed (BOOT MODE)."
                        "\nMICRO Mode OK...Now starting the FDT program...\n" % COM
                        + programming_text(len(MICRO_KERNEL), 384))
        self.assertEqual(run.stdout[:len(start)], start)
        rest = re.sub(r"\d+ minutes \d+ seconds", "T", run.stdout[len(start):])
        self.assertEqual(rest, wh.crlf("\nTime : T.\n\nThe firmware was just updated.\n"
                                       "\nNow communicating with the card to obtain version information..."
                                       "\nCard version 3 && RD version 2.10."
                                       "\nAnswer to devtype: #DEVTYPE HDMITO3GSDI\n"
                                       "\nError wrong card type for that updater.\n"
                                       "\nReset Device.\n\nCom port closed.\n\nExit updater.\n") + wh.PROMPT)
        self.assertEqual(wh.harness.split_verdict(run.stderr)[0][:500], "")
        self.assertEqual(run.returncode, 1)

        boot = report["bootrom"]
        for name, key in (("uGen7144.cde", "microKernel"), ("Genm7144.cde", "mainKernel"),
                          ("Genw7144.cde", "writeKernel")):
            self.assertEqual(bytes.fromhex(boot[key]["hex"]), wh.KERNELS[name], name)
        used_start, used = wh.stored_flash(image)
        self.assertEqual(report["microFlash"]["usedStart"], used_start)
        self.assertEqual(bytes.fromhex(report["microFlash"]["hex"]), used)
        self.assertTrue(report["programmed"])
        self.assertEqual(report["running"], "firmware")
        # Released at start-up, boot entry, the restart at the dialogue's end, the final reset.
        latches = [(g["mask"], g["latch"]) for g in report["gpio"]]
        self.assertEqual(latches, [(3, 3), (1, 0), (2, 0), (2, 2), (1, 1), (2, 0), (2, 2), (2, 0), (2, 2)])


if __name__ == "__main__":
    wh.main()
