"""updater-station --watch: simulated cards plugged into and pulled out of the package
folder while the station runs, in real time; the slots, the ledger, Ctrl-C."""
import csv
import fcntl
import io
import json
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import threading
import time
import unittest

import harness
import station_bench as sb

LEDGER_FIELDS = ["time", "host", "station", "lot", "operator", "slot", "port", "serial", "model",
                 "versions_before", "versions_after", "Micro", "device1", "device5", "FPGA", "EDID",
                 "seconds", "outcome", "result", "reason", "ini_sha256", "record"]


class Watch:
    """A package folder, the station watching it, and the cards plugged into it."""

    def __init__(self, test, ini=None, folder=None):
        self.dir = folder or tempfile.mkdtemp(prefix="updater-watch-")
        if folder is None:
            test.addCleanup(shutil.rmtree, self.dir, True)
        files = sb.package_files()
        files["Updater.ini"] = ini or sb.package_ini()
        for name, content in files.items():
            path = os.path.join(self.dir, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content.encode("latin-1") if isinstance(content, str) else content)
        self.cards = {}
        self.reports = {}
        self.plugs = 0
        self.proc = None
        self.out = ""
        self.lock = threading.Lock()
        test.addCleanup(self.cleanup)

    def write(self, name, text):
        with open(os.path.join(self.dir, name), "w", encoding="utf-8") as f:
            f.write(text)

    def start(self, args):
        self.proc = subprocess.Popen([sb.STATION_BIN, "--watch"] + list(args), cwd=self.dir,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.wait_for(r"^updater-station --watch: records and logs in ")

    def _read(self):
        for line in iter(self.proc.stdout.readline, b""):
            with self.lock:
                self.out += line.decode("latin-1")

    def text(self):
        with self.lock:
            return self.out

    def wait_for(self, regex, timeout=60, count=1):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if len(re.findall(regex, self.text(), re.M)) >= count:
                return
            if self.proc.poll() is not None:
                time.sleep(0.2)
                break
            time.sleep(0.05)
        raise AssertionError("no %r (x%d) in:\n%s\n%s" % (regex, count, self.text()[-3000:],
                                                            self.proc.stderr.read().decode() if self.proc.poll()
                                                            is not None else ""))

    def plug(self, port, options):
        self.plugs += 1
        card = harness.CardSim(self.dir, options, port,
                               report_path=os.path.join(self.dir, "cardsim-%s-%d.json" % (port, self.plugs)))
        card.start()
        self.cards[port] = card
        return card

    def unplug(self, port):
        report = self.cards.pop(port).stop()
        self.reports.setdefault(port, []).append(report)
        return report

    def interrupt(self, timeout=60):
        self.proc.send_signal(signal.SIGINT)
        status = self.proc.wait(timeout=timeout)
        time.sleep(0.2)
        return status

    def ledger(self, name="ledger.csv"):
        with open(os.path.join(self.dir, name), encoding="utf-8", newline="") as f:
            return list(csv.reader(f))

    def record(self, name):
        with open(os.path.join(self.dir, "out", name), encoding="utf-8") as f:
            return json.load(f)

    def cleanup(self):
        if self.proc:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()
            self.reader.join(5)
            self.proc.stdout.close()
            self.proc.stderr.close()
        for card in self.cards.values():
            card.kill()


def rows(ledger):
    """The ledger's lines after its header, each as a dict."""
    return [dict(zip(LEDGER_FIELDS, line)) for line in ledger[1:]]


class Slots(unittest.TestCase):
    def test_cards_plugged_one_after_another_into_the_slots(self):
        w = Watch(self)
        w.write("slots.ini", "; the fixture's first row\n[Slots]\nCOM51 = A1\nCOM52 = A2\nCOM53 = A3\n")
        w.start(["--out", "out", "--slots", "slots.ini", "--ledger", "ledger.csv", "--lot", "L-0412",
                 "--operator", "kim", "--station", "line-2"])
        self.assertEqual(w.ledger(), [LEDGER_FIELDS])  # the header, written when the file is new

        w.plug("COM51", sb.card_options(["fpga"]))
        w.wait_for(r"^\[ *[\d.]+\] A1 COM51 - PASS$")
        # device5 refuses its first block, every time
        w.plug("COM52", sb.card_options(["device5", "fpga"], ["--vxp-nack-always-at=256"]))
        w.wait_for(r"^\[ *[\d.]+\] A2 COM52 - FAIL device5: ")
        w.plug("COM59", sb.card_options())
        w.wait_for(r"^updater-station: COM59 is in no slot of the slots file; ignored$")

        # A1's card stays in: no second run; out and in again: a new run.
        time.sleep(2.5)
        self.assertEqual(len(re.findall(r"A1 COM51 - start-up$", w.text(), re.M)), 1)
        w.unplug("COM51")
        w.wait_for(r"^\[ *[\d.]+\] A1 COM51 - free$")
        w.plug("COM51", sb.card_options(["fpga"]))
        w.wait_for(r"^\[ *[\d.]+\] A1 COM51 - PASS$", count=2)

        # A bouncing contact in A3: there for 0.3 s, then gone.
        w.plug("COM53", sb.card_options())
        time.sleep(0.3)
        w.unplug("COM53")
        time.sleep(2)
        self.assertEqual(w.interrupt(), 1)  # one card failed
        out = w.text()
        self.assertNotIn("A3 COM53", out)
        self.assertNotIn("COM59 -", out)
        self.assertEqual(len(re.findall(r"A1 COM51 - start-up$", out, re.M)), 2)

        lines = rows(w.ledger())
        self.assertEqual([(r["slot"], r["port"], r["outcome"], r["result"], r["Micro"], r["device1"], r["device5"],
                           r["FPGA"], r["EDID"]) for r in lines],
                         [("A1", "COM51", "PASS", "updated", "up-to-date", "up-to-date", "up-to-date", "ok",
                           "not-written"),
                          ("A2", "COM52", "FAIL", "failed", "up-to-date", "up-to-date", "failed", "ok",
                           "not-written"),
                          ("A1", "COM51", "PASS", "updated", "up-to-date", "up-to-date", "up-to-date", "ok",
                           "not-written")])
        sha = subprocess.run(["sha256sum", os.path.join(w.dir, "Updater.ini")], stdout=subprocess.PIPE,
                             check=True).stdout.split()[0].decode()
        for r in lines:
            self.assertEqual((r["lot"], r["operator"], r["station"], r["model"], r["ini_sha256"]),
                             ("L-0412", "kim", "line-2", sb.CARD, sha))
            self.assertRegex(r["time"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
            record = w.record(r["record"])
            self.assertEqual(record["port"]["given"], r["port"])
            self.assertEqual(record["production"],
                             {"lot": "L-0412", "operator": "kim", "station": "line-2", "slot": r["slot"]})
        self.assertEqual(lines[0]["versions_before"], "micro=2.05 device1=1.20 device5=1.20 fpga=1.02")
        self.assertEqual(lines[0]["versions_after"], "micro=2.05 device1=1.20 device5=1.20 fpga=1.03")
        self.assertEqual(lines[1]["versions_after"], "micro=2.05 device1=1.20 device5=1.19 fpga=1.03")
        self.assertTrue(lines[1]["reason"].startswith("device5: "), lines[1]["reason"])
        self.assertNotEqual(lines[0]["record"], lines[2]["record"])
        with open(os.path.join(w.dir, "out", "summary.json"), encoding="utf-8") as f:
            summary = json.load(f)
        self.assertEqual([(c["port"], c["result"]) for c in summary["cards"]],
                         [("COM51", "updated"), ("COM52", "failed"), ("COM51", "updated")])
        self.assertFalse(summary["interrupted"])
        self.assertEqual(sb.updaters_in(w.dir), [])


class Unplugged(unittest.TestCase):
    def test_a_card_pulled_during_its_update_fails_lost(self):
        w = Watch(self)
        w.start(["--out", "out", "--ledger", "ledger.csv"])
        w.plug("COM61", sb.card_options(["fpga"]))
        w.wait_for(r"COM61 COM61 - start-up$")
        time.sleep(1.5)
        w.unplug("COM61")
        w.wait_for(r"^\[ *[\d.]+\] COM61 COM61 - FAIL lost$", timeout=30)
        self.assertEqual(w.interrupt(), 1)
        (line,) = rows(w.ledger())
        self.assertEqual((line["slot"], line["outcome"], line["reason"]), ("COM61", "FAIL", "start-up: lost"))

    def test_ports_present_at_the_start_wait_for_a_replug_with_ignore_present(self):
        w = Watch(self)
        w.plug("COM62", sb.card_options())
        w.start(["--out", "out", "--ignore-present"])
        time.sleep(3)
        self.assertNotIn("COM62", w.text())
        w.unplug("COM62")
        time.sleep(1)  # a hand takes longer than the folder's scan
        w.plug("COM62", sb.card_options())
        w.wait_for(r"^\[ *[\d.]+\] COM62 COM62 - PASS$")
        self.assertEqual(w.interrupt(), 0)


class Interrupt(unittest.TestCase):
    def test_ctrl_c_with_three_cards_under_way(self):
        w = Watch(self)
        for port in ("COM71", "COM72", "COM73"):
            w.plug(port, sb.card_options(["fpga"]))
        w.start(["--out", "out"])  # present at the start: plugged
        for port in ("COM71", "COM72", "COM73"):
            w.wait_for(r"%s %s - start-up$" % (port, port))
        time.sleep(1)
        self.assertEqual(w.interrupt(), 1)
        with open(os.path.join(w.dir, "out", "summary.json"), encoding="utf-8") as f:
            summary = json.load(f)
        self.assertTrue(summary["interrupted"])
        self.assertEqual(sorted((c["port"], c["result"]) for c in summary["cards"]),
                         [(p, "interrupted") for p in ("COM71", "COM72", "COM73")])
        for c in summary["cards"]:
            self.assertEqual(w.record(c["record"])["outcome"], "interrupted")
        self.assertEqual(sb.updaters_in(w.dir), [])
        for port in ("COM71", "COM72", "COM73"):
            last = w.unplug(port)["gpio"][-1]
            self.assertEqual((last["mask"], last["latch"]), (3, 3), port)


class CheckAfter(unittest.TestCase):
    def test_a_card_must_report_the_packages_versions_after_its_update(self):
        w = Watch(self)
        w.start(["--out", "out", "--ledger", "ledger.csv", "--check-after", "--verify"])
        # The first card takes its images and then reports their versions; the second
        # keeps reporting its old FPGA version.
        w.plug("COM91", sb.card_options(["device1", "fpga"], ["--versions-after-write=fpga=1.03,device1=1.20"]))
        w.plug("COM92", sb.card_options(["fpga"]))
        w.wait_for(r"^\[ *[\d.]+\] COM91 COM91 - PASS$", timeout=120)
        w.wait_for(r"^\[ *[\d.]+\] COM92 COM92 - FAIL check-after: FPGA 1.02 \(package 1.03\)$", timeout=120)
        self.assertEqual(w.interrupt(), 1)
        lines = {r["port"]: r for r in rows(w.ledger())}
        self.assertEqual((lines["COM91"]["outcome"], lines["COM91"]["device1"], lines["COM91"]["FPGA"]),
                         ("PASS", "ok", "ok"))
        self.assertEqual((lines["COM92"]["outcome"], lines["COM92"]["reason"]),
                         ("FAIL", "check-after: FPGA 1.02 (package 1.03)"))
        for r in lines.values():
            arguments = w.record(r["record"])["arguments"]
            self.assertIn("--verify", arguments)
            self.assertTrue(os.path.isfile(os.path.join(w.dir, "out", r["record"].replace(".json", ".info.json"))))


class Interlocks(unittest.TestCase):
    def test_a_package_with_a_finding_starts_no_card(self):
        ini = sb.package_ini().replace("FPGA=1.03", "FPGA=1.0O")
        w = Watch(self, ini=ini)
        w.plug("COM81", sb.card_options(["fpga"]))
        proc = subprocess.run([sb.STATION_BIN, "--watch", "--out", "out", "--ledger", "ledger.csv"], cwd=w.dir,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(proc.stderr.decode(),
                         "updater-station: the package check found a fault; no card is started\n")
        self.assertIn("Package check: ", proc.stdout.decode())
        self.assertFalse(os.path.exists(os.path.join(w.dir, "out")))
        self.assertFalse(os.path.exists(os.path.join(w.dir, "ledger.csv")))
        self.assertEqual(w.unplug("COM81")["gpio"], [])

    def test_all_with_no_card_makes_no_folder(self):
        w = Watch(self)
        proc = subprocess.run([sb.STATION_BIN, "--all", "--out", "out", "--ledger", "ledger.csv"], cwd=w.dir,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual((proc.returncode, proc.stdout, proc.stderr),
                         (1, b"No port with a CP210x bridge was found.\n", b""))
        self.assertEqual(sorted(n for n in os.listdir(w.dir) if n in ("out", "ledger.csv")), [])

    def test_a_ledger_that_cannot_be_written_stops_the_station(self):
        w = Watch(self)
        os.mkdir(os.path.join(w.dir, "ro"))
        proc = subprocess.run([sb.STATION_BIN, "--watch", "--out", "out", "--ledger", "ro"], cwd=w.dir,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(proc.stderr.decode(), "updater-station: cannot write the ledger ro: Is a directory\n")


class SharedLedger(unittest.TestCase):
    def test_two_stations_append_to_one_ledger(self):
        shared = tempfile.mkdtemp(prefix="updater-ledger-")
        self.addCleanup(shutil.rmtree, shared, True)
        ledger = os.path.join(shared, "day.csv")
        stations = []
        for n in (1, 2):
            w = Watch(self)
            for i in range(8):
                w.plug("COM%d" % (100 + 10 * n + i), sb.card_options())
            stations.append(w)
        for n, w in enumerate(stations, 1):
            w.start(["--out", "out", "--ledger", ledger, "--station", "st%d" % n])
        for w in stations:
            w.wait_for(r" - PASS$", timeout=120, count=8)
        for w in stations:
            self.assertEqual(w.interrupt(), 0)
        with open(ledger, encoding="utf-8", newline="") as f:
            text = f.read()
        lines = text.split("\n")
        self.assertEqual(lines[-1], "")
        self.assertEqual(lines[0], ",".join(LEDGER_FIELDS))
        parsed = list(csv.reader(io.StringIO(text)))
        self.assertEqual(len(parsed), 17)
        for line in parsed[1:]:
            self.assertEqual(len(line), len(LEDGER_FIELDS), line)
        got = sorted((r["station"], r["port"], r["outcome"]) for r in rows(parsed))
        self.assertEqual(got, sorted(("st%d" % n, "COM%d" % (100 + 10 * n + i), "PASS")
                                     for n in (1, 2) for i in range(8)))


class Screen:
    """A terminal of `rows` x `columns` for what the station draws: text, CR, LF,
    cursor up, erase line and erase below; colours and the bell are dropped. Lines that
    scroll off the top are kept in `scrollback`."""

    CSI = re.compile(r"\x1b\[([0-9;]*)([A-Za-z])")

    def __init__(self, rows=24, columns=80):
        self.rows, self.columns = rows, columns
        self.lines = [""] * rows
        self.row = self.col = 0
        self.scrollback = []
        self.too_wide = []

    def feed(self, text):
        i = 0
        while i < len(text):
            m = self.CSI.match(text, i)
            if m:
                n = int(m.group(1).split(";")[0] or "1") if m.group(1) else 1
                op = m.group(2)
                if op == "A":
                    self.row = max(0, self.row - n)
                elif op == "K":
                    self.lines[self.row] = ""
                elif op == "J":
                    self.lines[self.row] = self.lines[self.row][:self.col]
                    for r in range(self.row + 1, self.rows):
                        self.lines[r] = ""
                i = m.end()
                continue
            c = text[i]
            i += 1
            if c == "\r":
                self.col = 0
            elif c == "\n":
                if self.row == self.rows - 1:
                    self.scrollback.append(self.lines.pop(0))
                    self.lines.append("")
                else:
                    self.row += 1
                self.col = 0
            elif c == "\a":
                pass
            else:
                if self.col >= self.columns:
                    self.too_wide.append(self.lines[self.row])
                line = self.lines[self.row].ljust(self.col)
                self.lines[self.row] = line[:self.col] + c + line[self.col + 1:]
                self.col += 1


class Table(unittest.TestCase):
    def test_sixteen_slots_in_an_80x24_terminal(self):
        w = Watch(self)
        names = ["%s%d" % (row, n) for row in "AB" for n in range(1, 9)]
        w.write("slots.csv", "location,slot\n" + "".join("COM%d,%s\n" % (201 + i, s) for i, s in enumerate(names)))
        for i in range(16):
            w.plug("COM%d" % (201 + i), sb.card_options())
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        proc = subprocess.Popen([sb.STATION_BIN, "--watch", "--out", "out", "--slots", "slots.csv", "--bell"],
                                cwd=w.dir, stdin=subprocess.DEVNULL, stdout=slave, stderr=subprocess.PIPE,
                                env=dict(os.environ, TERM="xterm", NO_COLOR="1"))
        os.close(slave)
        screen = Screen()
        raw = b""
        deadline = time.monotonic() + 180
        interrupted = False
        while True:
            ready, _, _ = select.select([master], [], [], 0.5)
            if ready:
                try:
                    chunk = os.read(master, 65536)
                except OSError:
                    break
                if not chunk:
                    break
                raw += chunk
                screen.feed(chunk.decode("latin-1"))
            passed = sum(1 for line in screen.lines if line.endswith(" PASS"))
            if not interrupted and (passed == 16 or time.monotonic() > deadline):
                shown = list(screen.lines)
                before = list(screen.scrollback)
                wide = list(screen.too_wide)
                proc.send_signal(signal.SIGINT)
                interrupted = True
        os.close(master)
        self.assertEqual(proc.wait(timeout=60), 0)
        proc.stderr.close()
        self.assertEqual(before, [])  # nothing went into the scrollback while it ran
        self.assertEqual(shown[0], "updater-station --watch: records and logs in out, time limit 431 s; Ctrl-C ends")
        self.assertEqual(shown[1], "updater-station --watch  %s  passed 16  failed 0" % time.strftime(
            "%Y-%m-%d", time.gmtime()))
        self.assertEqual(shown[2].split(), ["SLOT", "PORT", "CARD", "STEP", "TIME", "RESULT"])
        self.assertEqual([line.split()[:2] for line in shown[3:19]],
                         [[s, "COM%d" % (201 + i)] for i, s in enumerate(names)])
        for line in shown[3:19]:
            self.assertRegex(line, r"^\S+ +COM\d+ +HDMI TO 3G-SDI rev\.3 +\d:\d\d +PASS$")
        self.assertEqual(shown[19:], [""] * 5)
        self.assertEqual(wide, [])
        # Colour is off with NO_COLOR set; each of the 16 results rang the bell once.
        self.assertNotIn(b"\x1b[1;3", raw)
        self.assertEqual(raw.count(b"\a"), 16)
        # Every slot's row is on the screen or in the scrollback once, at the end too.
        everything = screen.scrollback + screen.lines
        for s in names:
            self.assertEqual(sum(1 for line in everything if line.startswith(s + " ")), 1, s)


class ListModeTable(unittest.TestCase):
    def test_more_cards_than_rows_are_paged_not_scrolled(self):
        w = Watch(self)
        ports = ["COM%d" % (301 + i) for i in range(12)]
        for p in ports:
            w.plug(p, sb.card_options())
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 10, 80, 0, 0))
        proc = subprocess.Popen([sb.STATION_BIN, "--out", "out"] + ports, cwd=w.dir, stdin=subprocess.DEVNULL,
                                stdout=slave, stderr=subprocess.PIPE, env=dict(os.environ, TERM="xterm"))
        os.close(slave)
        screen = Screen(rows=10)
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break
            if not chunk:
                break
            screen.feed(chunk.decode("latin-1"))
        os.close(master)
        self.assertEqual(proc.wait(timeout=60), 0)
        proc.stderr.close()
        # A live row is the port padded to 14 columns; the summary's rows are narrower.
        live = [line for line in screen.scrollback if re.match(r"^COM3\d\d {9}", line)]
        for p in ports:
            self.assertLessEqual(sum(1 for line in live if line.startswith(p + " ")), 1, p)
        self.assertLessEqual(len(live), 8)  # the last page, pushed up by the summary
        self.assertIn("12 of 12 cards passed.", screen.scrollback + screen.lines)


if __name__ == "__main__":
    unittest.main()
