"""Which emulated bridge the updater takes: by serial number, by device path, by USB
location, by the configured COMn; a --port that names no single CP210x is refused before any card byte."""
import os
import unittest

import usbbed  # noqa: I100 (puts tests/e2e on the path)
from usbbed import harness

usbbed.require()

INI = harness.ini_text([("Setup", [("comport", "COM2")]), ("Hardware", [("Card Type", "HDMITO3GSDI")])])
PART_NUMBER_READ = (usbbed.VENDOR_IN, usbbed.VENDOR_REQUEST, usbbed.GET_PARTNUM, 0, 1, "ok")
LINES_RELEASED = (usbbed.VENDOR_OUT, usbbed.VENDOR_REQUEST, usbbed.WRITE_LATCH, 0x0303, 0, "ok")


def transfers(bridge):
    return [(t.request_type, t.request, t.value, t.index, t.length, t.outcome) for t in bridge.transfers]


class PortChoice(unittest.TestCase):
    def test_each_way_of_naming_the_port_reaches_that_bridge_only(self):
        bed = usbbed.bed_for(self)
        bridges = [bed.add("0001A2B3", 3), bed.add("0001A2B4", 2)]
        wd = usbbed.workdir(self, ini=INI)
        # A link in the working directory names the port, as a bench may set it up; the
        # kernel follows it, past the preload, so it leads to the testbed's node itself.
        os.symlink(bed.root + "/dev/ttyUSB1", os.path.join(wd, "COM9"))
        cases = [
            (["--port", "serial:0001A2B3"], 0, "serial:0001A2B3", "CP2103"),
            (["--port", "COM9"], 1, "COM9", "CP2102"),
            (["--port", "/dev/ttyUSB1"], 1, "/dev/ttyUSB1", "CP2102"),
            (["--port", "com1"], 0, "COM1", "CP2103"),
            (["--port", "usb-path:1-2"], 1, "usb-path:1-2", "CP2102"),  # the place it is plugged into
            ([], 1, "COM2", "CP2102"),  # Updater.ini's comport: COMn is /dev/ttyUSB<n-1>
        ]
        for args, chosen, shown, part in cases:
            with self.subTest(args=args):
                for b in bridges:
                    b.transfers.clear()
                run = usbbed.run(bed, wd, args + ["INFO"], timeout=60)
                start = "\nSuccessfully open the com port %s\nWait...\nUsb device : %s.\n" % (shown, part)
                self.assertTrue(run.stdout.startswith(start), run.stdout[:300] + run.stderr)
                self.assertIn("\nAnswer to devtype: #DEVTYPE HDMITO3GSDI\n", run.stdout)
                self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                self.assertEqual(harness.split_verdict(run.stderr)[0], "")
                self.assertEqual(transfers(bridges[chosen]), [PART_NUMBER_READ, LINES_RELEASED])
                self.assertEqual(transfers(bridges[1 - chosen]), [])

    def test_a_port_that_names_no_single_cp210x_is_refused_before_any_card_byte(self):
        bed = usbbed.bed_for(self)
        bridges = [bed.add("TWIN", 3), bed.add("TWIN", 3), bed.add("0001A2B5", 2),
                   bed.add("A50285BI", 0, vid="0403", pid="6001", product="FT232R USB UART", driver="ftdi_sio")]
        uart = bed.add_uart("ttyS0")
        wd = usbbed.workdir(self, ini=INI)
        cases = [
            ("serial:NOPE", "No CP210x bridge has the serial number NOPE; updater --list-ports lists the bridges.\n"),
            ("serial:TWIN", "2 CP210x bridges have the serial number TWIN; give the port by its name instead "
                            "(updater --list-ports lists them).\n"),
            (uart, "/dev/ttyS0 is not a CP210x port: behind it is a serial port of the serial8250 driver, "
                   "not a USB device.\n"),
            ("/dev/ttyUSB3", "/dev/ttyUSB3 is not a CP210x port: behind it is the USB device 0403:6001 "
                             "(FT232R USB UART).\n"),
            ("/dev/ttyUSB7", "No device /dev/ttyUSB7; updater --list-ports lists the CP210x ports.\n"),
            ("usb-path:1-4", "No CP210x bridge is plugged in at the USB location 1-4; updater --list-ports "
                             "lists the bridges.\n"),  # the FTDI adapter's place
            ("usb-path:1-9", "No CP210x bridge is plugged in at the USB location 1-9; updater --list-ports "
                             "lists the bridges.\n"),
        ]
        for port, message in cases:
            with self.subTest(port=port):
                run = usbbed.run(bed, wd, ["--port", port], timeout=30)
                self.assertEqual((run.returncode, run.stdout, run.stderr), (2, "", message))
        self.assertEqual([transfers(b) for b in bridges], [[], [], [], []])
        for b in bridges:
            report = b.card.stop()
            self.assertEqual((report["link"]["hostBytes"], report["commands"]), (0, []), b.serial)


if __name__ == "__main__":
    unittest.main()
