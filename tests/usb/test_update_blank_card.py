"""A whole update of a blank card through an emulated CP2103: the micro from the boot
ROM at start-up, then the VXPs, the FPGA and the EDID; the latch writes at the USB
level, the stores against the files."""
import unittest

import usbbed  # noqa: I100 (puts tests/e2e on the path)
import whole_update as wu

usbbed.require()


class BlankCard(unittest.TestCase):
    def test_whole_update(self):
        run = wu.update(self, "0001A2B3", 3, wu.blank_card_options(),
                        "\nSuccessfully open the com port COM1\nWait...\nUsb device : CP2103.\n"
                        "Flash is not programmed (BOOT MODE).\nMICRO Mode OK...Now starting the FDT program...\n",
                        [wu.START_UP, wu.ENTER_BOOT_ROM, wu.RESTART_TO_FIRMWARE, wu.CLOSING_RESET])
        self.assertIn("\nThe firmware was just updated.\n", run.stdout)


if __name__ == "__main__":
    unittest.main()
