"""A whole update of a blank card through an emulated CP2103: the micro from the boot
ROM at start-up, then the VXPs, the FPGA and the EDID; the latch writes at the USB
level, the stores against the files."""
import time
import unittest

import usbbed  # noqa: I100 (puts tests/e2e on the path)
import whole_update as wu

usbbed.require()


class BlankCard(unittest.TestCase):
    def test_whole_update(self):
        bed = usbbed.bed_for(self)
        bridge = bed.add("0001A2B3", 3, wu.blank_card_options())
        wd = wu.package(self)
        started = time.monotonic()
        run = usbbed.run(bed, wd, timeout=400)
        report = bridge.card.stop()
        self.assertFalse(run.timed_out, run.stdout[-2000:])
        self.assertTrue(run.stdout.startswith(
            "\nSuccessfully open the com port COM1\nWait...\nUsb device : CP2103.\n"
            "Flash is not programmed (BOOT MODE).\nMICRO Mode OK...Now starting the FDT program...\n"),
            run.stdout[:400])
        self.assertIn("\nThe firmware was just updated.\n", run.stdout)
        self.assertTrue(run.stdout.endswith(
            "\nReset Device.\n\nCom port closed.\n\nExit updater.\n" + usbbed.harness.PROMPT), run.stdout[-500:])
        self.assertEqual((run.returncode, usbbed.harness.split_verdict(run.stderr)[0]), (0, ""), run.stdout[-2000:])
        wu.check_latches(self, bridge, report,
                         [wu.START_UP, wu.ENTER_BOOT_ROM, wu.RESTART_TO_FIRMWARE, wu.CLOSING_RESET], started)
        wu.check_stores(self, report, wd)
        self.assertEqual(bridge.errors, [])


if __name__ == "__main__":
    unittest.main()
