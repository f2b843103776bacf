"""The bridge failing at start-up, through libusb: a stalled request, a request that
never completes, a usbdevfs node the user may not open."""
import os
import time
import unittest

import usbbed  # noqa: I100 (puts tests/e2e on the path)
from usbbed import harness

usbbed.require()

INI = harness.ini_text([("Setup", [("comport", "COM1")]), ("Hardware", [("Card Type", "HDMITO3GSDI")])])
NOT_FOUND = ("\nSuccessfully open the com port COM1\nWait...\nUsb device : not found."
             "\nPlease Make Sure the Device is connected and powered.\r"
             "\nIf you still get this message please update the virtual com driver with the application: "
             "CP210x_VCP_Win_XP_S2K3_Vista_7.exe from the release directory."
             "\nCom port closed.\n\nExit updater.\n" + harness.PROMPT)


class StartUpFaults(unittest.TestCase):
    def start_up(self, fault, launcher=()):
        bed = usbbed.bed_for(self)
        bridge = bed.add("0001A2B3", 3)
        bridge.fault = fault
        run = usbbed.run(bed, usbbed.workdir(self, ini=INI), ["INFO"], timeout=60, launcher=launcher)
        report = bridge.card.stop()
        return bridge, run, report

    def test_a_failing_part_number_request_is_a_bridge_not_found(self):
        cases = [("stall", "stall", "LIBUSB_ERROR_PIPE"), ("nodev", "ENODEV", "LIBUSB_ERROR_NO_DEVICE")]
        for fault, outcome, error in cases:
            with self.subTest(fault=fault):
                bridge, run, report = self.start_up(fault)
                self.assertEqual(run.stdout, NOT_FOUND)
                self.assertEqual(harness.split_verdict(run.stderr)[0], "\nThe USB bridge /dev/bus/usb/001/002 failed: %s.\n" % error)
                self.assertEqual(run.returncode, 1)
                self.assertEqual([(t.value, t.outcome) for t in bridge.transfers], [(usbbed.GET_PARTNUM, outcome)])
                # The lines were not touched, and no probe went to the card.
                self.assertEqual((report["gpio"], report["commands"]), ([], []))

    def test_a_request_that_never_completes_ends_at_its_time_out(self):
        bridge, run, report = self.start_up("hang")
        self.assertEqual(run.stdout, NOT_FOUND)
        self.assertEqual(harness.split_verdict(run.stderr)[0], "\nThe USB bridge /dev/bus/usb/001/002 failed: LIBUSB_ERROR_TIMEOUT.\n")
        self.assertEqual(run.returncode, 1)
        self.assertEqual([(t.value, t.outcome) for t in bridge.transfers],
                         [(usbbed.GET_PARTNUM, "never completed")])
        # One second of libusb's time-out, then the closing steps.
        waited = run.ended - bridge.transfers[0].at
        self.assertGreater(waited, 0.95)
        self.assertLess(waited, 2.0)
        self.assertEqual((report["gpio"], report["commands"]), ([], []))

    def test_a_latch_write_that_never_completes_is_a_gpio_failure_after_its_time_out(self):
        bed = usbbed.bed_for(self)
        bridge = bed.add("0001A2B3", 3)
        bridge.fault, bridge.fault_on = "hang", usbbed.WRITE_LATCH
        run = usbbed.run(bed, usbbed.workdir(self, ini=INI), ["INFO"], timeout=60)
        report = bridge.card.stop()
        self.assertTrue(run.stdout.startswith(
            "\nSuccessfully open the com port COM1\nWait...\nUsb device : CP2103.\nCommand to GPIO failed"
            "\nFlash already programmed...Updating firmware"), run.stdout[:400])
        self.assertEqual(harness.split_verdict(run.stderr)[0], "\nThe USB bridge /dev/bus/usb/001/002 failed: LIBUSB_ERROR_TIMEOUT.\n")
        self.assertEqual(run.returncode, 0)
        self.assertEqual([(t.value, t.outcome) for t in bridge.transfers],
                         [(usbbed.GET_PARTNUM, "ok"), (usbbed.WRITE_LATCH, "never completed")])
        self.assertEqual(report["gpio"], [])
        # The start-up goes on after libusb's one second: the probe follows it.
        probe_ms = report["firmware"]["commandTimesMs"][0]
        waited = probe_ms - bridge.card.sim.card_ms(bridge.transfers[1].at)
        self.assertGreater(waited, 950)
        self.assertLess(waited, 2000)

    def test_a_usbdevfs_node_the_user_may_not_open_gives_the_permission_hint(self):
        bed = usbbed.bed_for(self)
        bridge = bed.add("0001A2B3", 3)
        # As on a machine without the udev rule: the node is root's, the tty the user's.
        os.chmod(bed.root + bridge.node, 0o600)
        os.chmod(bridge.card.sim.pts, 0o666)
        bed.let_users_in()
        run = usbbed.run(bed, usbbed.workdir(self, ini=INI), ["INFO"], timeout=60,
                         launcher=usbbed.as_user(usbbed.NOBODY))
        report = bridge.card.stop()
        self.assertEqual(run.stdout, NOT_FOUND, run.stderr)
        self.assertEqual(harness.split_verdict(run.stderr)[0], PERMISSION_HINT)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(bridge.transfers, [])
        self.assertEqual((report["gpio"], report["commands"]), ([], []))


    def test_a_tty_the_user_may_not_open_gives_the_group_hint(self):
        bed = usbbed.bed_for(self)
        bridge = bed.add("0001A2B3", 3)
        os.chmod(bridge.card.sim.pts, 0o600)
        bed.let_users_in()
        run = usbbed.run(bed, usbbed.workdir(self, ini=INI), ["INFO"], timeout=60,
                         launcher=usbbed.as_user(usbbed.NOBODY))
        report = bridge.card.stop()
        self.assertEqual(run.stdout, "\nCannot open the COM1\nCom port closed.\n\nExit updater.\n" + harness.PROMPT)
        self.assertEqual(harness.split_verdict(run.stderr)[0], "\nNo permission to open /dev/ttyUSB0: serial devices belong to the group "
                                     "dialout; add the user to it (sudo usermod -aG dialout $USER) and log in again.\n")
        self.assertEqual(run.returncode, 1)
        self.assertEqual(bridge.transfers, [])
        self.assertEqual(report["link"]["hostBytes"], 0)


PERMISSION_HINT = ("\nNo permission to use the USB bridge /dev/bus/usb/001/002: the udev rule "
                   "60-cp210x-updater.rules (installed by the package into /usr/lib/udev/rules.d; from the "
                   "source tree copy it into /etc/udev/rules.d and run \"udevadm control --reload\") gives "
                   "the group dialout access. Add the user to dialout (sudo usermod -aG dialout $USER), log "
                   "in again and plug the card in again.\n")

if __name__ == "__main__":
    unittest.main()
