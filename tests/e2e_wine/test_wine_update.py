"""A full update run of Updater.exe under wine: a type-7 card with older versions gets
its Micro, both VXPs, the FPGA and the (forced) EDID written."""
import re
import unittest

import wine_harness as wh

COM = 51
P = wh.pattern
IMAGE1, IMAGE5 = P(700, 21), P(333, 22)
SFDRIVER, FDRIVER = P(0x900, 23), P(0xA00, 24)
FPGA, EDID = P(2000, 25), P(256, 26)
MICRO = P(1024 + 256, 27)
PROGRESS = re.compile(r" ?\rJob at \d+\.\d\d %")
FPGA_DONE = "\n->Programming FPGA...\n\rJob at 50.20 %\rJob at 100.00 %\nSuccess"
TIME = re.compile(r"\d+ minutes \d+ seconds")

EXPECTED = (
    wh.running_card_start(COM) +
    "\nMicro Version: 2.04\nDevice1 Version: 1.10\nDevice5 Version: 1.19"
    "\nThe device 1 need to be updated.\nThe device 5 need to be updated."
    "\nThe micro need to be updated.\nFPGA Version: 1.02\r\n\nThe FPGA need to be updated."
    "\nLooking for MICRO update file.\nFound fw.mot."
    "\nLooking for Device1 update file.\nFound vxp/device1.bin."
    "\nLooking for Device5 update file.\nFound vxp/device5.bin."
    "\nLooking for FPGA update file.\nFound fpga.bin."
    "\nLooking for EDID update file.\nFound edid.bin."
    # Micro, through the boot hand-over of the running firmware
    "\nSet the device in boot rom mode.\n\n->CHECKING COMMUNICATION WITH SH2...OK"
    "\n->SENDING MICRO KERNEL...\n\rJob at 100 %     \n\rOK\n->SET PARAMETERS...OK"
    "\n->SENDING MAIN KERNEL...OK\n->Set PARAMETERS...OK\n->WRITING .MOT FILE  TO FLASH MEMORY...\n"
    "\rJob at 100 %      \n\rOK\nEND...REBOOT THE DEVICE!\n\nReboot the device.\nWait..."
    "\nTotal Time : T.\n"
    # device 1
    "\nLoading ISP Driver...\n\nFile Size : 2304 bytes.\nSoft Reset...\nWaiting 5 sec...\n"
    "\nBegin Job...\n\rJob at 100%\t\t\t\t\nCalling ISP Driver...\n\n\nTime : T.\n"
    "\nProgram vxp/device1.bin ...\n\nFile Size : 700 bytes.\nSetting ISP Mode...\nBegin Job..."
    "\rJob at 100%\t\t\t\t\n\nTime : T.\n\nTotal Time : T.\n"
    # device 5
    "\nLoading ISP Driver...\nFile Size : 2560 bytes.\nSoft Reset...\nWaiting 5 sec...\n"
    "\nBegin Job...\n\rJob at 100%\t\t\t\t\nCalling ISP Driver...\n\n\nTime : T.\n"
    "\nProgram vxp/device5.bin ...\n\nFile Size : 333 bytes.\nSetting ISP Mode...\nErasing device..."
    "\nBegin Job... Data ..\n\rJob at 100%\t\t\t\t\n\nSetting ISP Mode...\nBegin Job... Header..."
    "\rJob at 100%\t\t\t\t\nSoft Reset.\n\nTime : T.\n\nTotal Time : T.\n"
    # FPGA, EDID
    "\n->Programming FPGA...\n\nSuccess"
    "\n->Program EDID with  256 bytes...\nSuccess\n\nTotal Time : T.\n\n"
    "\nReset Device.\n\nCom port closed.\n\nExit updater.\n") + wh.PROMPT


def update_ini():
    return wh.ini_text(COM, [
        ("Hardware", [("Card Type", "HDMITO3GSDI")]),
        ("Device Version", [("device1", "1.20"), ("device5", "1.20"), ("FPGA", "1.03"), ("Micro", "2.05")]),
        ("Device Firmware", [("device1", "vxp/device1.bin"), ("device5", "vxp/device5.bin"),
                             ("FPGA", "fpga.bin"), ("Micro", "fw.mot"), ("EDID", "edid.bin")]),
        ("Force Update", [("device1", "0"), ("device5", "0"), ("FPGA", "0"), ("Micro", "0"), ("EDID", "1")]),
    ])


class FullUpdateUnderWine(unittest.TestCase):
    def test_older_card_gets_every_component(self):
        files = {"vxp/device1.bin": IMAGE1, "vxp/device5.bin": IMAGE5, "SFDriver.bin": SFDRIVER,
                 "FDriver.bin": FDRIVER, "fpga.bin": FPGA, "edid.bin": EDID, "fw.mot": wh.mot_file(MICRO)}
        files.update(wh.KERNELS)
        options = ["--micro-version=2.04", "--device1-version=1.10", "--device5-version=1.19",
                   "--fpga-version=1.02"]
        s = wh.WineScenario(COM, options, files=files, ini=update_ini())
        self.addCleanup(s.cleanup)
        run, report = s.run(timeout=400)
        self.assertFalse(run.timed_out, run.stdout[-500:])
        self.assertEqual(TIME.sub("T", PROGRESS.sub("", run.stdout)), wh.crlf(EXPECTED))
        self.assertIn(wh.crlf(FPGA_DONE), run.stdout)
        self.assertEqual(wh.harness.split_verdict(run.stderr)[0][:500], "")
        self.assertEqual(run.returncode, 0)

        self.assertEqual(report["firmware"]["handOvers"], 1)
        used_start, used = wh.stored_flash(MICRO)
        self.assertEqual(report["microFlash"]["usedStart"], used_start)
        self.assertEqual(bytes.fromhex(report["microFlash"]["hex"]), used)
        self.assertTrue(report["programmed"])
        self.assertEqual(bytes.fromhex(report["vxp"]["flash1"]["hex"]), IMAGE1)
        self.assertEqual(bytes.fromhex(report["vxp"]["flash5"]["hex"]), IMAGE5)
        self.assertEqual(bytes.fromhex(report["fpga"]["bitstream"]), FPGA)
        self.assertTrue(report["fpga"]["complete"])
        self.assertEqual(bytes.fromhex(report["edid"]["edid"]), EDID)
        self.assertEqual(report["edid"]["result"], "S")
        self.assertEqual(report["running"], "firmware")
        # The final reset pulse closes the run.
        self.assertEqual([(g["mask"], g["latch"]) for g in report["gpio"]][-2:], [(2, 0), (2, 2)])


if __name__ == "__main__":
    wh.main()
