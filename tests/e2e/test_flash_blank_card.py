"""The real updater programs a blank card's microcontroller through its boot ROM."""
import os
import subprocess
import tempfile
import unittest

import harness

OPENED = "\nSuccessfully open the com port COM7\nWait..."
CLOSING = "\nReset Device.\n\nCom port closed.\n\nExit updater.\n" + harness.PROMPT
END_OF_IMAGE = "S305FFFF0000FC\r\n"


pattern = harness.pattern


def objcopy_mot(image):
    """The image as objcopy writes it, with the end-of-image record appended, and
    what objcopy reads back from that file."""
    with tempfile.TemporaryDirectory() as d:
        src, mot, back = (os.path.join(d, n) for n in ("in.bin", "fw.mot", "back.bin"))
        with open(src, "wb") as f:
            f.write(image)
        subprocess.run(["objcopy", "-I", "binary", "-O", "srec", "--srec-forceS3", "--srec-len", "16",
                        "--change-addresses", "0x8000", src, mot], check=True)
        with open(mot, "ab") as f:
            f.write(END_OF_IMAGE.encode())
        subprocess.run(["objcopy", "-I", "srec", "-O", "binary", mot, back], check=True)
        with open(mot, "rb") as f:
            text = f.read()
        with open(back, "rb") as f:
            return text, f.read()


def programming_text(micro_kernel_size, image_part):
    """What the dialogue prints for a good run."""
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


def latches(report):
    return [(g["mask"], g["latch"]) for g in report["gpio"]]


class BlankCard(unittest.TestCase):
    def test_blank_card_is_programmed_from_its_boot_rom(self):
        micro, main, write = pattern(64, 1), pattern(700, 2), pattern(500, 3)
        text, image = objcopy_mot(pattern(2048, 4))
        self.assertEqual(len(image), 2048)
        # No card type configured: the run closes right after identifying the card.
        ini = harness.ini_text([("Setup", [("comport", "COM7")]),
                                ("Device Firmware", [("Micro", "fw.mot")])])
        s = harness.Scenario(["--start=blank"], ini=ini,
                             files={"fw.mot": text, "uGen7144.cde": micro, "Genm7144.cde": main,
                                    "Genw7144.cde": write})
        self.addCleanup(s.cleanup)
        run, report = s.run(timeout=180)
        self.assertFalse(run.timed_out, run.stdout[-500:])
        start = (OPENED + "\nUsb device : CP2102.\nFlash is not programmed (BOOT MODE)."
                 "\nMICRO Mode OK...Now starting the FDT program...\n" + programming_text(64, 1024))
        self.assertTrue(run.stdout.startswith(start), run.stdout[:3000])
        rest = run.stdout[len(start):]
        self.assertRegex(rest, r"^\nTime : 0 minutes \d+ seconds\.\n\nThe firmware was just updated\.\n")
        self.assertTrue(run.stdout.endswith(CLOSING), run.stdout[-500:])

        boot = report["bootrom"]
        self.assertEqual(bytes.fromhex(boot["microKernel"]["hex"]), micro)
        self.assertEqual(bytes.fromhex(boot["mainKernel"]["hex"]), main)
        self.assertEqual(bytes.fromhex(boot["writeKernel"]["hex"]), write)
        written = [(w["address"], bytes.fromhex(w["hex"])) for w in boot["written"]]
        self.assertEqual(written, [(0x000, image[:1024]), (0x800, image[1024:])])
        # The whole flash as the card reports it: 0x400..0x7FF stays erased.
        flash = image[:1024] + b"\xff" * 1024 + image[1024:]
        used = report["microFlash"]
        start_at = len(flash) - len(flash.lstrip(b"\xff"))
        self.assertEqual(used["usedStart"], start_at)
        self.assertEqual(bytes.fromhex(used["hex"]), flash.strip(b"\xff"))
        self.assertTrue(report["programmed"])
        self.assertEqual(report["running"], "firmware")
        # Released at start-up, boot entry, the ending's restart, the final reset.
        self.assertEqual(latches(report)[:7], [(3, 3), (1, 0), (2, 0), (2, 2), (1, 1), (2, 0), (2, 2)])
        self.assertEqual(latches(report)[-2:], [(2, 0), (2, 2)])


if __name__ == "__main__":
    unittest.main()
