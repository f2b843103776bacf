"""Updater.exe under wine loses its port in the middle of a VXP transfer: the card's
end of the pseudo-terminal closes under the Win32 port, and the run ends within a
second with the lost line and the closing lines, without the closing reset, status 1."""
import fcntl
import os
import re
import subprocess
import time
import unittest

import wine_harness as wh

COM = 52
P = wh.pattern
IMAGE1, SFDRIVER, FDRIVER = P(4000, 31), P(0x900, 33), P(0xA00, 34)
IN_TRANSFER = "\nProgram vxp/device1.bin ...\r\n\r\nFile Size : 4000 bytes.\r\nSetting ISP Mode...\r\nBegin Job..."
LOST = re.compile(r"\r\nThe com port COM52 was lost: ([^\r\n]+)\.\r\nCom port closed\.\r\n\r\nExit updater\.\r\n" +
                  re.escape(wh.crlf(wh.PROMPT)) + "$")


def update_ini():
    return wh.ini_text(COM, [
        ("Hardware", [("Card Type", "HDMITO3GSDI")]),
        ("Device Version", [("device1", "1.20"), ("device5", "1.10"), ("FPGA", "1.02"), ("Micro", "2.05")]),
        ("Device Firmware", [("device1", "vxp/device1.bin")]),
        ("Force Update", [("device1", "0"), ("device5", "0"), ("FPGA", "0"), ("Micro", "0"), ("EDID", "0")]),
    ])


class PortLostUnderWine(unittest.TestCase):
    def test_card_port_closed_during_a_vxp_transfer(self):
        files = {"vxp/device1.bin": IMAGE1, "SFDriver.bin": SFDRIVER, "FDriver.bin": FDRIVER}
        s = wh.WineScenario(COM, files=files, ini=update_ini())
        self.addCleanup(s.cleanup)
        s.write_files()
        s.start_card()
        mapped = wh.MappedPort(COM, s.card.pts)
        self.addCleanup(mapped.remove)
        env = dict(os.environ, WINEPREFIX=wh.prefix(), WINEDEBUG="-all", CP210X_SIM_TCP=str(s.bridge_port))
        out_path = os.path.join(s.dir, "out.txt")
        with open(out_path, "wb") as out, open(os.path.join(wh.prefix(), ".e2e-wine-start.lock"), "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            subprocess.run([wh.WINE, "cmd", "/c", "exit"], env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
            proc = subprocess.Popen([wh.WINE, os.path.join(s.dir, "Updater.exe")], cwd=s.dir, env=env,
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        deadline = time.monotonic() + 200
        text = ""
        while IN_TRANSFER not in text and time.monotonic() < deadline and proc.poll() is None:
            time.sleep(0.1)
            with open(out_path, "rb") as f:
                text = f.read().decode("latin-1")
        self.assertIn(IN_TRANSFER, text)
        time.sleep(0.3)
        # The card goes with its end of the pseudo-terminal.
        s.card.proc.kill()
        s.card.proc.communicate()
        gone = time.monotonic()
        proc.wait(timeout=30)
        took = time.monotonic() - gone
        with open(out_path, "rb") as f:
            text = f.read().decode("latin-1")
        self.assertEqual(proc.returncode, 1, text[-600:])
        self.assertLess(took, 1.5)
        self.assertIsNotNone(LOST.search(text), text[-600:])
        self.assertNotIn("\r\nReset Device.\r\n", text)


if __name__ == "__main__":
    wh.main()
