"""`updater --list-ports` over emulated USB serial ports: exactly the CP210x ones."""
import unittest

import usbbed

usbbed.require()


class ListPorts(unittest.TestCase):
    def test_lists_the_cp210x_ports_and_ignores_another_makers(self):
        bed = usbbed.bed_for(self)
        bed.add("0001A2B3", 3, with_card=False)
        bed.add("A50285BI", 0, vid="0403", pid="6001", product="FT232R USB UART", driver="ftdi_sio",
                with_card=False)
        bed.add("0001A2B4", 3, with_card=False)
        bed.add("00F1C0DE", 2, with_card=False)
        run = usbbed.run(bed, usbbed.workdir(self), ["--list-ports"], timeout=30)
        self.assertEqual(run.stdout,
                         "COM1\t10c4:ea60\t0001A2B3\tCP2103 USB to UART Bridge Controller\t1-1\n"
                         "COM3\t10c4:ea60\t0001A2B4\tCP2103 USB to UART Bridge Controller\t1-3\n"
                         "COM4\t10c4:ea60\t00F1C0DE\tCP2102 USB to UART Bridge Controller\t1-4\n")
        self.assertEqual(run.stderr, "")
        self.assertEqual(run.returncode, 0)
        # Listing reads sysfs only: no vendor request reaches any device.
        self.assertEqual([b.transfers for b in bed.bridges], [[], [], [], []])

    def test_no_cp210x_port_says_so_on_standard_error(self):
        bed = usbbed.bed_for(self)
        bed.add("A50285BI", 0, vid="0403", pid="6001", product="FT232R USB UART", driver="ftdi_sio",
                with_card=False)
        bed.add_uart("ttyS0")
        run = usbbed.run(bed, usbbed.workdir(self), ["--list-ports"], timeout=30)
        self.assertEqual((run.returncode, run.stdout), (0, ""))
        self.assertEqual(run.stderr, "No port with a CP210x behind it, and no simulated card here.\n")
        self.assertEqual(bed.bridges[0].transfers, [])


if __name__ == "__main__":
    unittest.main()
