"""A VXP update run of the real updater against `cardsim`, watched as it goes, for the
tests that stop it in the middle."""
import os
import re
import select
import subprocess
import time

import harness


pattern = harness.pattern

IMAGE1 = pattern(4000, 31)
SFDRIVER = pattern(0x900, 33)
FDRIVER = pattern(0xA00, 34)
INTERRUPTED = "\nInterrupted: the card may hold an incomplete image; run the update again."
LOST = re.compile(r"\nThe com port COM7 was lost: (.+)\.\nCom port closed\.\n\nExit updater\.\n" +
                  re.escape(harness.PROMPT) + r"$")
# Shown once the device1 image itself is being written.
IN_TRANSFER = "\nProgram vxp/device1.bin ...\n\nFile Size : 4000 bytes.\nSetting ISP Mode...\nBegin Job..."


def update_ini():
    return harness.ini_text([
        ("Setup", [("comport", "COM7")]),
        ("Hardware", [("Card Type", "HDMITO3GSDI")]),
        ("Device Version", [("device1", "1.20"), ("device5", "1.10"), ("FPGA", "1.02"),
                            ("Micro", "2.05")]),
        ("Device Firmware", [("device1", "vxp/device1.bin")]),
        ("Force Update", [("device1", "0"), ("device5", "0"), ("FPGA", "0"), ("Micro", "0"),
                          ("EDID", "0")]),
    ])


class Running:
    """The updater started in the scenario's folder, its output read as it comes."""

    def __init__(self, scenario, args=(), stdin=subprocess.DEVNULL, preexec_fn=None, env=None):
        """`scenario`: a harness.Scenario, or the folder to run in."""
        cwd = scenario if isinstance(scenario, str) else scenario.dir
        self.proc = subprocess.Popen([harness.UPDATER_BIN] + list(args), cwd=cwd, env=env,
                                     stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     preexec_fn=preexec_fn)
        self.out = b""

    def wait_for(self, text, timeout):
        deadline = time.monotonic() + timeout
        fd = self.proc.stdout.fileno()
        while text.encode("latin-1") not in self.out:
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            ready, _, _ = select.select([fd], [], [], left)
            if ready:
                chunk = os.read(fd, 4096)
                if not chunk:
                    return False
                self.out += chunk
        return True

    def finish(self, timeout):
        """Exit status and the whole output, or None when it did not end in time."""
        try:
            out, err = self.proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.communicate()
            return None, self.out.decode("latin-1"), ""
        return self.proc.returncode, (self.out + out).decode("latin-1"), err.decode("latin-1")


def update_scenario(test):
    """A card whose device1 is out of date, started; stopped at the test's end."""
    files = {"vxp/device1.bin": IMAGE1, "SFDriver.bin": SFDRIVER, "FDriver.bin": FDRIVER}
    s = harness.Scenario(files=files, ini=update_ini())
    test.addCleanup(s.cleanup)
    s.write_files()
    s.card.start()
    return s
