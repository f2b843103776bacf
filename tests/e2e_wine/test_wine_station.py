"""updater-station.exe under wine with two simulated cards: one gets its FPGA, one is
up to date."""
import fcntl
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import wine_harness as wh

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import station_bench as sb  # noqa: E402

STATION_EXE = os.path.join(os.path.dirname(wh.UPDATER_EXE), "updater-station.exe")
CARDS = [(21, sb.card_options(["fpga"]), "updated", ["FPGA"]),
         (22, sb.card_options(), "up to date", [])]


def run_station(workdir, args, env, timeout=300):
    cmd = [wh.WINE, os.path.join(workdir, "updater-station.exe")] + list(args)
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        with open(os.path.join(wh.prefix(), ".e2e-wine-start.lock"), "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            subprocess.run([wh.WINE, "cmd", "/c", "exit"], env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
            proc = subprocess.Popen(cmd, cwd=workdir, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        out.seek(0)
        err.seek(0)
        return proc.returncode, out.read().decode("latin-1"), err.read().decode("latin-1")


class StationUnderWine(unittest.TestCase):
    def test_two_cards_at_once(self):
        bench = sb.Bench([("COM%d" % n, options) for n, options, *_ in CARDS], cardsim_bin=wh.CARDSIM_LINUX_BIN)
        self.addCleanup(bench.cleanup)
        for name in (wh.UPDATER_EXE, STATION_EXE):
            shutil.copy(name, bench.dir)
        shutil.copy(wh.RELAY_DLL, os.path.join(bench.dir, "CP210xRuntime.dll"))
        bench.start_cards(bridge_tcp=True)
        tcp = {port: card.bridge_port for port, card in bench.cards.items()}
        mapped = [wh.MappedPort(n, bench.cards["COM%d" % n].pts) for n, *_ in CARDS]
        try:
            env = dict(os.environ, WINEPREFIX=wh.prefix(), WINEDEBUG="-all")
            env.update({"CP210X_SIM_TCP_" + port: str(p) for port, p in tcp.items()})
            started = time.monotonic()
            status, out, err = run_station(bench.dir, ["--out", "out", "COM21", "COM22"], env)
            wall = time.monotonic() - started
        finally:
            for m in mapped:
                m.remove()
            reports = bench.stop_cards()
        self.assertEqual(status, 0, out[-3000:] + err[-2000:])
        with open(os.path.join(bench.dir, "out", "summary.json"), encoding="utf-8") as f:
            summary = json.load(f)
        cards = summary["cards"]
        self.assertEqual([(c["port"], c["result"], c["failedStep"], c["written"], c["exitStatus"]) for c in cards],
                         [("COM%d" % n, result, None, written, 0) for n, _, result, written in CARDS])
        for c in cards:
            self.assertEqual(c["card"], sb.CARD)
            for name in (c["record"], c["log"]):
                self.assertTrue(os.path.isfile(os.path.join(bench.dir, "out", name)), name)
        self.assertTrue(os.path.isfile(os.path.join(bench.dir, "out", "summary.csv")))
        self.assertIn("2 of 2 cards passed.", out)
        self.assertEqual(reports["COM21"]["fpga"]["bitstream"], sb.FPGA.hex())
        self.assertFalse(reports["COM22"]["fpga"]["complete"])
        # At once: well under the two runs one after the other.
        self.assertLess(wall, max(c["seconds"] for c in cards) * 1.5 + 10)

    def test_ctrl_c_at_the_console_stops_every_card(self):
        """Ctrl-C typed at the station's console: the station alone gets it and asks each
        updater once to stop (a Ctrl-Break; under wine, whose terminal console cannot
        send one, the station's stop event); each winds down and writes its record."""
        ports = [23, 24]
        bench = sb.Bench([("COM%d" % n, sb.card_options(["micro", "device1", "fpga"])) for n in ports],
                         cardsim_bin=wh.CARDSIM_LINUX_BIN)
        self.addCleanup(bench.cleanup)
        for name in (wh.UPDATER_EXE, STATION_EXE):
            shutil.copy(name, bench.dir)
        shutil.copy(wh.RELAY_DLL, os.path.join(bench.dir, "CP210xRuntime.dll"))
        bench.start_cards(bridge_tcp=True)
        tcp = {port: card.bridge_port for port, card in bench.cards.items()}
        mapped = [wh.MappedPort(n, bench.cards["COM%d" % n].pts) for n in ports]
        try:
            env = dict(os.environ, WINEPREFIX=wh.prefix(), WINEDEBUG="-all")
            env.update({"CP210X_SIM_TCP_" + port: str(p) for port, p in tcp.items()})
            term = wh.TerminalRun(bench.dir, ["--out", "out"] + ["COM%d" % n for n in ports], env,
                                  exe="updater-station.exe")
            deadline = time.monotonic() + 120
            # Both updaters have found their bridge: the latch is written.
            def logged(n):
                try:
                    with open(os.path.join(bench.dir, "out", "COM%d.log" % n), encoding="latin-1") as f:
                        return "Usb device : CP2102." in f.read()
                except OSError:
                    return False

            while time.monotonic() < deadline and term.proc.poll() is None:
                term.pump(0.5)
                if all(logged(n) for n in ports):
                    break
            time.sleep(0.5)
            term.type(b"\x03")
            status = term.finish(120)
        finally:
            for m in mapped:
                m.remove()
            reports = bench.stop_cards()
        screen = term.screen()
        self.assertEqual(status, 1, screen[-3000:])
        with open(os.path.join(bench.dir, "out", "summary.json"), encoding="utf-8") as f:
            summary = json.load(f)
        self.assertTrue(summary["interrupted"], screen[-3000:])
        self.assertEqual([(c["port"], c["result"], c["exitStatus"]) for c in summary["cards"]],
                         [("COM%d" % n, "interrupted", 130) for n in ports])
        self.assertIn("0 of 2 cards passed (interrupted).", screen)
        for n in ports:
            port = "COM%d" % n
            with open(os.path.join(bench.dir, "out", port + ".json"), encoding="utf-8") as f:
                record = json.load(f)
            self.assertEqual((record["outcome"], record["exitStatus"]), ("interrupted", 130), port)
            last = reports[port]["gpio"][-1]
            self.assertEqual((last["mask"], last["latch"]), (3, 3), port)


if __name__ == "__main__":
    wh.main()
