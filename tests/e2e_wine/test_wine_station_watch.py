"""updater-station.exe --watch under wine, through its poll of the COM ports.

A card is plugged as Windows would show it: its COM port (a link to the simulated
card's pseudo-terminal) and its CP210x device in the prefix's registry, where wine's
SetupAPI lists it; unplugging takes the device out again. The station sees neither
the test nor the card otherwise."""
import fcntl
import glob
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import wine_harness as wh

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402
import station_bench as sb  # noqa: E402

STATION_EXE = os.path.join(os.path.dirname(wh.UPDATER_EXE), "updater-station.exe")
ENUM = r"HKEY_LOCAL_MACHINE\System\CurrentControlSet\Enum\USB\VID_10C4&PID_EA60"
PORTS_CLASS = "{4d36e978-e325-11ce-bfc1-08002be10318}"
SETTLE_S = 1.0  # the station's settle time: a port gone sooner bounced


def serial_of(number):
    return "WW%04d" % number


class Device:
    """A CP210x bridge in the prefix's registry, as SetupAPI enumerates it."""

    def __init__(self, watch, number):
        self.watch, self.number = watch, number
        self.key = "%s\\%s" % (ENUM, serial_of(number))

    def add(self):
        self.watch.reg_import(['[%s]' % self.key, '"ClassGUID"="%s"' % PORTS_CLASS,
                               '"DeviceDesc"="CP2102 USB to UART Bridge Controller"', "",
                               '[%s\\Device Parameters]' % self.key, '"PortName"="COM%d"' % self.number])

    def remove(self):
        self.watch.reg_import(["[-%s]" % self.key])


class WineWatch:
    """A package folder with the Windows programs, the station watching under wine,
    and the cards plugged into it. `numbers` are the COM numbers it may use (each card's
    bridge answers on a loopback port fixed before the station starts)."""

    def __init__(self, test, numbers):
        self.test = test
        self.dir = tempfile.mkdtemp(prefix="updater-wine-watch-")
        test.addCleanup(shutil.rmtree, self.dir, True)
        files = sb.package_files()
        files["Updater.ini"] = sb.package_ini()
        for name, content in files.items():
            path = os.path.join(self.dir, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content.encode("latin-1") if isinstance(content, str) else content)
        for name in (wh.UPDATER_EXE, STATION_EXE):
            shutil.copy(name, self.dir)
        shutil.copy(wh.RELAY_DLL, os.path.join(self.dir, "CP210xRuntime.dll"))
        # The cards' own links and reports stay out of the package folder.
        self.cards_dir = os.path.join(self.dir, "cards")
        os.mkdir(self.cards_dir)
        self.tcp = {n: wh.free_tcp_port() for n in numbers}
        self.env = dict(os.environ, WINEPREFIX=wh.prefix(), WINEDEBUG="-all")
        self.env.update({"CP210X_SIM_TCP_COM%d" % n: str(p) for n, p in self.tcp.items()})
        self.cards, self.mapped, self.devices, self.reports = {}, {}, {}, {}
        self.plugs = 0
        self.proc = None
        test.addCleanup(self.cleanup)

    def reg_import(self, lines):
        with tempfile.NamedTemporaryFile("w", suffix=".reg", dir=self.dir, delete=False) as f:
            f.write("\r\n".join(["Windows Registry Editor Version 5.00", ""] + lines + [""]))
        try:
            subprocess.run([wh.WINE, "reg", "import", "Z:" + f.name.replace("/", "\\")], env=self.env,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           check=True, timeout=60)
        finally:
            os.unlink(f.name)

    def write(self, name, text):
        with open(os.path.join(self.dir, name), "w", encoding="utf-8") as f:
            f.write(text)

    def start(self, args):
        self.out_file = open(os.path.join(self.dir, "station.out"), "w+b")
        self.err_file = open(os.path.join(self.dir, "station.err"), "w+b")
        cmd = [wh.WINE, os.path.join(self.dir, "updater-station.exe"), "--watch"] + list(args)
        with open(os.path.join(wh.prefix(), ".e2e-wine-start.lock"), "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            subprocess.run([wh.WINE, "cmd", "/c", "exit"], env=self.env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
            self.proc = subprocess.Popen(cmd, cwd=self.dir, env=self.env, stdin=subprocess.DEVNULL,
                                         stdout=self.out_file, stderr=self.err_file)
        self.wait_for(r"^updater-station --watch: records and logs in ", timeout=120)

    def text(self):
        with open(self.out_file.name, "rb") as f:
            return f.read().decode("latin-1").replace("\r\n", "\n")

    def errors(self):
        with open(self.err_file.name, "rb") as f:
            return f.read().decode("latin-1").replace("\r\n", "\n")

    def wait_for(self, regex, timeout=90, count=1):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if len(re.findall(regex, self.text(), re.M)) >= count:
                return
            if self.proc.poll() is not None:
                time.sleep(0.3)
                break
            time.sleep(0.1)
        raise AssertionError("no %r (x%d) in:\n%s\n%s" % (regex, count, self.text()[-3000:], self.errors()[-2000:]))

    def count(self, regex):
        return len(re.findall(regex, self.text(), re.M))

    def plug(self, number, options):
        """The card, then its port, then its device: Windows lists a port once it works."""
        self.plugs += 1
        port = "COM%d" % number
        card = harness.CardSim(self.cards_dir, list(options) + ["--bridge-tcp=%d" % self.tcp[number]], port,
                               binary=wh.CARDSIM_LINUX_BIN,
                               report_path=os.path.join(self.cards_dir, "%s-%d.json" % (port, self.plugs)))
        card.start()
        self.cards[number] = card
        self.mapped[number] = wh.MappedPort(number, card.pts)
        self.devices[number] = Device(self, number)
        self.devices[number].add()

    def unplug(self, number, pulled=False):
        """Takes the card out: its device goes, then its port. `pulled`: the card dies
        first, as when it is pulled during its update."""
        report = self.cards.pop(number).stop() if pulled else None
        self.devices.pop(number).remove()
        self.mapped.pop(number).remove()
        if not pulled:
            report = self.cards.pop(number).stop()
        self.reports.setdefault(number, []).append(report)
        return report

    def bounce(self, number, tries=3):
        """A contact that touches for a moment: the device is listed for less than the
        settle time. Retried when the machine is too slow to make the moment short."""
        for _ in range(tries):
            device = Device(self, number)
            began = time.monotonic()
            device.add()
            time.sleep(0.2)
            device.remove()
            if time.monotonic() - began < SETTLE_S * 0.8:
                return
        self.test.skipTest("the registry could not be changed within %.1f s here" % SETTLE_S)

    def interrupt(self, timeout=120):
        """SIGINT to the wine process: wine makes it the console's Ctrl-C."""
        self.proc.send_signal(signal.SIGINT)
        status = self.proc.wait(timeout=timeout)
        time.sleep(0.3)
        return status

    def summary(self):
        with open(os.path.join(self.dir, "out", "summary.json"), encoding="utf-8") as f:
            return json.load(f)

    def record(self, name):
        with open(os.path.join(self.dir, "out", name), encoding="utf-8") as f:
            return json.load(f)

    def logged(self, port, text):
        for name in glob.glob(os.path.join(self.dir, "out", port + "-*.log")):
            with open(name, encoding="latin-1") as f:
                if text in f.read():
                    return True
        return False

    def cleanup(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for device in self.devices.values():
            device.remove()
        for mapped in self.mapped.values():
            mapped.remove()
        for card in self.cards.values():
            card.kill()
        if self.proc:
            self.out_file.close()
            self.err_file.close()


def rows(ledger_path):
    import csv
    with open(ledger_path, encoding="utf-8", newline="") as f:
        lines = list(csv.reader(f))
    return [dict(zip(lines[0], line)) for line in lines[1:]]


class WatchUnderWine(unittest.TestCase):
    def test_cards_plugged_pulled_and_replugged(self):
        w = WineWatch(self, [31, 32, 33, 34, 35])
        w.write("slots.ini", "[Slots]\nCOM31 = A1\nCOM32 = A2\nCOM33 = A3\nCOM34 = A4\n")
        w.start(["--out", "out", "--slots", "slots.ini", "--ledger", "ledger.csv", "--lot", "L-7"])

        w.plug(31, sb.card_options(["fpga"]))
        w.wait_for(r"^\[ *[\d.]+\] A1 COM31 WW0031 PASS$")
        # device5 refuses its first block, every time
        w.plug(32, sb.card_options(["device5"], ["--vxp-nack-always-at=256"]))
        w.wait_for(r"^\[ *[\d.]+\] A2 COM32 WW0032 FAIL device5: ")
        w.plug(35, sb.card_options())
        w.wait_for(r"^updater-station: COM35 is in no slot of the slots file; ignored$")

        # A1's card stays in: no second run until it is taken out and plugged again.
        time.sleep(2.5)
        self.assertEqual(w.count(r"A1 COM31 WW0031 start-up$"), 1)
        w.unplug(31)
        w.wait_for(r"^\[ *[\d.]+\] A1 COM31 WW0031 free$")
        w.plug(31, sb.card_options(["fpga"]))
        w.wait_for(r"^\[ *[\d.]+\] A1 COM31 WW0031 PASS$", count=2)

        # A3's card is pulled during its update; A4's contact bounces.
        w.plug(33, sb.card_options(["device1", "fpga"]))
        w.wait_for(r"A3 COM33 WW0033 device1 ")
        w.unplug(33, pulled=True)
        w.wait_for(r"^\[ *[\d.]+\] A3 COM33 WW0033 FAIL lost$", timeout=60)
        w.bounce(34)
        time.sleep(2.5)

        self.assertEqual(w.interrupt(), 1)  # cards failed
        out = w.text()
        self.assertNotIn("A4 COM34", out)
        self.assertNotIn("COM35 WW", out)
        self.assertEqual(w.count(r"A1 COM31 WW0031 start-up$"), 2)
        lines = rows(os.path.join(w.dir, "ledger.csv"))
        self.assertEqual([(r["slot"], r["port"], r["serial"], r["outcome"], r["device1"], r["device5"], r["FPGA"])
                          for r in lines],
                         [("A1", "COM31", "WW0031", "PASS", "up-to-date", "up-to-date", "ok"),
                          ("A2", "COM32", "WW0032", "FAIL", "up-to-date", "failed", "up-to-date"),
                          ("A1", "COM31", "WW0031", "PASS", "up-to-date", "up-to-date", "ok"),
                          ("A3", "COM33", "WW0033", "FAIL", "failed", "up-to-date", "not started")])
        self.assertTrue(lines[1]["reason"].startswith("device5: "), lines[1]["reason"])
        self.assertEqual(lines[3]["reason"], "device1: lost")
        for r in lines:
            self.assertEqual((r["lot"], r["model"]), ("L-7", sb.CARD))
            record = w.record(r["record"])
            self.assertEqual((record["port"]["given"], record["production"]["slot"]), (r["port"], r["slot"]))
        self.assertNotEqual(lines[0]["record"], lines[2]["record"])
        # What each card stored is its file.
        for report in w.reports[31]:
            self.assertEqual(report["fpga"]["bitstream"], sb.FPGA.hex())

    def test_ctrl_c_with_three_cards_under_way(self):
        numbers = [36, 37, 38]
        w = WineWatch(self, numbers)
        for n in numbers:  # present at the start: taken as plugged
            w.plug(n, sb.card_options(["micro", "device1", "fpga"]))
        w.start(["--out", "out"])
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline and not all(w.logged("COM%d" % n, "Usb device : CP2102.") for n in numbers):
            time.sleep(0.3)
        time.sleep(0.5)
        self.assertEqual(w.interrupt(), 1, w.text()[-3000:] + w.errors()[-2000:])
        summary = w.summary()
        self.assertTrue(summary["interrupted"])
        self.assertEqual(sorted((c["port"], c["result"], c["exitStatus"]) for c in summary["cards"]),
                         [("COM%d" % n, "interrupted", 130) for n in numbers])
        for c in summary["cards"]:
            self.assertEqual(w.record(c["record"])["outcome"], "interrupted")
        for n in numbers:
            last = w.unplug(n)["gpio"][-1]
            self.assertEqual((last["mask"], last["latch"]), (3, 3), n)


if __name__ == "__main__":
    wh.main()
