"""A whole update of a card whose firmware runs, through an emulated CP2102: the boot
hand-over, the micro through the boot ROM, the VXPs, the FPGA and the EDID; the latch
writes at the USB level, the stores against the files."""
import time
import unittest

import usbbed  # noqa: I100 (puts tests/e2e on the path)
import whole_update as wu

usbbed.require()


class RunningCard(unittest.TestCase):
    def test_whole_update(self):
        bed = usbbed.bed_for(self)
        bridge = bed.add("00F1C0DE", 2, wu.running_card_options())
        wd = wu.package(self)
        started = time.monotonic()
        run = usbbed.run(bed, wd, timeout=400)
        report = bridge.card.stop()
        self.assertFalse(run.timed_out, run.stdout[-2000:])
        self.assertTrue(run.stdout.startswith(
            "\nSuccessfully open the com port COM1\nWait...\nUsb device : CP2102.\n"
            "Flash already programmed...Updating firmware"), run.stdout[:400])
        self.assertIn("\nThe micro need to be updated.", run.stdout)
        self.assertTrue(run.stdout.endswith(
            "\nReset Device.\n\nCom port closed.\n\nExit updater.\n" + usbbed.harness.PROMPT), run.stdout[-500:])
        self.assertEqual((run.returncode, usbbed.harness.split_verdict(run.stderr)[0]), (0, ""), run.stdout[-2000:])
        wu.check_latches(self, bridge, report,
                         [wu.START_UP, wu.ENTER_BOOT_ROM, wu.RESTART_TO_FIRMWARE, wu.CLOSING_RESET], started)
        wu.check_stores(self, report, wd)
        self.assertEqual(bridge.errors, [])


if __name__ == "__main__":
    unittest.main()
