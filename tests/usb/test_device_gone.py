"""The cable pulled in the middle of a VXP transfer: the USB device gone (ENODEV, gone
from sysfs) and its tty hung up end the run within a second, exit 1, with no closing
reset."""
import time
import unittest

import usbbed  # noqa: I100 (puts tests/e2e on the path)
from usbbed import harness
import live_run

usbbed.require()

LOST = ("\nThe com port COM1 was lost: %s.\nCom port closed.\n\nExit updater.\n" + harness.PROMPT)


class DeviceGone(unittest.TestCase):
    def test_the_bridge_pulled_during_a_vxp_transfer(self):
        bed = usbbed.bed_for(self)
        bridge = bed.add("0001A2B3", 3)
        files = {"vxp/device1.bin": live_run.IMAGE1, "SFDriver.bin": live_run.SFDRIVER,
                 "FDriver.bin": live_run.FDRIVER}
        wd = usbbed.workdir(self, ini=live_run.update_ini().replace("COM7", "COM1"), files=files)
        run = usbbed.Running(bed, wd)
        self.assertTrue(run.wait_for(live_run.IN_TRANSFER, 120), run.out)
        time.sleep(0.3)
        bridge.pull()
        gone = time.monotonic()
        status, out, err, ended = run.finish(10)
        self.assertEqual(status, 1, out[-400:])
        self.assertLess(ended - gone, 1.0)
        reason = out[out.rfind("\nThe com port COM1 was lost: ") + 29:out.rfind(".\nCom port closed.")]
        self.assertIn(reason, ("the device hung up (POLLHUP)", "Input/output error"), out[-400:])
        self.assertTrue(out.endswith(LOST % reason), out[-400:])
        self.assertNotIn("\nReset Device.\n", out)
        self.assertEqual(harness.split_verdict(err)[0], "")
        # The start-up's transfers only; nothing was sent to the device once it had gone.
        self.assertEqual([(t.value, t.index, t.outcome) for t in bridge.transfers],
                         [(usbbed.GET_PARTNUM, 0, "ok"), (usbbed.WRITE_LATCH, 0x0303, "ok")])
        self.assertLess(bridge.transfers[-1].at, gone)

    def test_the_bridge_pulled_during_the_start_up_wait(self):
        bed = usbbed.bed_for(self)
        bridge = bed.add("0001A2B3", 3)
        ini = harness.ini_text([("Setup", [("comport", "COM1")]), ("Hardware", [("Card Type", "HDMITO3GSDI")])])
        run = usbbed.Running(bed, usbbed.workdir(self, ini=ini), ["INFO"])
        self.assertTrue(run.wait_for("\nWait...", 10), run.out)
        time.sleep(1.0)
        bridge.pull()
        status, out, err, _ = run.finish(20)
        self.assertEqual(out, "\nSuccessfully open the com port COM1\nWait...\nUsb device : not found."
                              "\nPlease Make Sure the Device is connected and powered.\r"
                              "\nIf you still get this message please update the virtual com driver with the "
                              "application: CP210x_VCP_Win_XP_S2K3_Vista_7.exe from the release directory."
                              "\nCom port closed.\n\nExit updater.\n" + harness.PROMPT)
        self.assertEqual(harness.split_verdict(err)[0], "\nNo CP210x bridge for COM1: the USB device behind /dev/ttyUSB0 was unplugged "
                              "after the port was opened.\n")
        self.assertEqual(status, 1)
        self.assertEqual(bridge.transfers, [])


if __name__ == "__main__":
    unittest.main()
