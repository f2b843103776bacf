"""Updater.exe under wine programs a blank card's microcontroller from its boot ROM."""
import os
import re
import subprocess
import tempfile
import unittest

import wine_harness as wh

COM = 61
END_OF_IMAGE = "S305FFFF0000FC\r\n"
MICRO_KERNEL, MAIN_KERNEL, WRITE_KERNEL = wh.pattern(64, 1), wh.pattern(300, 2), wh.pattern(200, 3)


def objcopy_mot(image):
    """`image` at 0x8000 as objcopy writes it, with the end-of-image record behind."""
    with tempfile.TemporaryDirectory() as d:
        src, mot = os.path.join(d, "in.bin"), os.path.join(d, "fw.mot")
        with open(src, "wb") as f:
            f.write(image)
        subprocess.run(["objcopy", "-I", "binary", "-O", "srec", "--srec-forceS3", "--srec-len", "16",
                        "--change-addresses", "0x8000", src, mot], check=True)
        with open(mot, "rb") as f:
            return f.read() + END_OF_IMAGE.encode()


def programming_text(micro_kernel_size, image_part):
    out = ("\nSet the device in boot rom mode.\n\n->CHECKING COMMUNICATION WITH SH2...OK"
           "\n->SENDING MICRO KERNEL...\n")
    for k in range(micro_kernel_size):
        out += "\rJob at %0.2f %%" % (k / micro_kernel_size * 100 + 0.05)
    out += ("\rJob at 100 %     \n\rOK\n->SET PARAMETERS...OK\n->SENDING MAIN KERNEL...OK"
            "\n->Set PARAMETERS...OK\n->WRITING .MOT FILE  TO FLASH MEMORY...\n")
    for position in range(1, image_part + 1):
        out += " \rJob at %0.2f %%" % (position / image_part * 100 - 0.05)
    return out + ("\rJob at 100 %      \n\rOK\nEND...REBOOT THE DEVICE!\n"
                  "\nReboot the device.\nWait...")


class BlankCardUnderWine(unittest.TestCase):
    def test_blank_card_is_programmed_at_start_up(self):
        image = wh.pattern(1024 + 384, 4)
        # No card type: the run closes once the programmed card has identified itself.
        ini = wh.ini_text(COM, [("Device Firmware", [("Micro", "fw.mot")])])
        s = wh.WineScenario(COM, ["--start=blank"], ini=ini,
                            files={"fw.mot": objcopy_mot(image), "uGen7144.cde": MICRO_KERNEL,
                                   "Genm7144.cde": MAIN_KERNEL, "Genw7144.cde": WRITE_KERNEL})
        self.addCleanup(s.cleanup)
        run, report = s.run(timeout=300)
        self.assertFalse(run.timed_out, run.stdout[-500:])

        start = wh.crlf("\nSuccessfully open the com port COM%d\nWait...\nUsb device : CP2102."
                        "\nFlash is not programmed (BOOT MODE)."
                        "\nMICRO Mode OK...Now starting the FDT program...\n" % COM
                        + programming_text(len(MICRO_KERNEL), 384))
        self.assertEqual(run.stdout[:len(start)], start)
        rest = run.stdout[len(start):]
        self.assertRegex(rest, re.compile(r"^\r\nTime : 0 minutes \d+ seconds\.\r\n\r\n"
                                          r"The firmware was just updated\.\r\n"))
        self.assertTrue(run.stdout.endswith(wh.crlf("\nReset Device.\n\nCom port closed.\n\nExit updater.\n")
                                            + wh.PROMPT), run.stdout[-500:])
        self.assertEqual(run.stderr, "")

        boot = report["bootrom"]
        self.assertEqual(bytes.fromhex(boot["microKernel"]["hex"]), MICRO_KERNEL)
        self.assertEqual(bytes.fromhex(boot["mainKernel"]["hex"]), MAIN_KERNEL)
        self.assertEqual(bytes.fromhex(boot["writeKernel"]["hex"]), WRITE_KERNEL)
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
