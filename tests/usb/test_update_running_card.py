"""A whole update of a card whose firmware runs, through an emulated CP2102: the boot
hand-over, the micro through the boot ROM, the VXPs, the FPGA and the EDID; the latch
writes at the USB level, the stores against the files."""
import unittest

import usbbed  # noqa: I100 (puts tests/e2e on the path)
import whole_update as wu

usbbed.require()


class RunningCard(unittest.TestCase):
    def test_whole_update(self):
        run = wu.update(self, "00F1C0DE", 2, wu.running_card_options(),
                        "\nSuccessfully open the com port COM1\nWait...\nUsb device : CP2102.\n"
                        "Flash already programmed...Updating firmware",
                        [wu.START_UP, wu.ENTER_BOOT_ROM, wu.RESTART_TO_FIRMWARE, wu.CLOSING_RESET])
        self.assertIn("\nThe micro need to be updated.", run.stdout)


if __name__ == "__main__":
    unittest.main()
