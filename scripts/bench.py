#!/usr/bin/env python3
"""Performance of the updater, measured and written to docs/performance.md in seven parts:

1. the whole update on the virtual clock against the protocol's lower bound;
2. what the host adds to each handshake round trip and each transfer's payload
   rate, the real program against `cardsim` over a pseudo-terminal, with no card
   latency and no wire-rate limit;
3. the processor time of a full real-time update against `cardsim`;
4. a bench of eight cards at once through `updater-station`: its wall time against
   one card's alone, and the processor share of each card's updater;
5. the same host cost and processor time for `Updater.exe` under wine, beside the
   Linux figures of the same run (wine's own processes counted apart);
6. the real-time update of parts 3 and 5 again with the machine's idle states as they are;
7. 32 cards plugged one second apart through `updater-station --watch`: each card's
   time against one card's alone, the station's own processor share, every record and
   ledger line.

    scripts/bench.py [--quick | --tiny] [--build-dir DIR] [--no-build] [--skip-realtime]
                     [--only-station | --skip-station] [--only-watch | --skip-watch] [--skip-wine]

--quick uses a small package (each real-time part then takes about 2 minutes
instead of about 11); --tiny a very small one, to try the script itself.
--only-station runs part 4 alone and replaces just its section in the existing
output file; --only-watch does the same for part 7. The output holds only what the
run measured; what earlier runs showed is kept by hand in docs/performance-notes.md.
"""
import argparse
import csv
import fcntl
import json
import os
import platform
import pty
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Stages of a blank card's run, each ended by a text the updater prints.
STAGE_ENDS = [("start-up", "\nFlash is not programmed (BOOT MODE)."),
              ("Micro", "\nThe firmware was just updated.\n"),
              ("start-up", "\nLooking for EDID update file."),
              ("device1", "\nTotal Time : "), ("device5", "\nTotal Time : "),
              ("FPGA", "\nSuccess"), ("EDID", "\nTotal Time : ")]
LINK_BYTES_PER_S = 115200 / 10.0
BINARIES = ("updater", "updater-station", "cardsim", "bench_inproc", "bench_relay", "bench_echo", "bench_port_echo")


def sh(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def build(build_dir):
    cmake_args = ["cmake", "-S", ROOT, "-B", build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release"]
    sh(cmake_args, stdout=subprocess.DEVNULL)
    sh(["cmake", "--build", build_dir, "--target"] + list(BINARIES), stdout=subprocess.DEVNULL)


def build_win(build_dir):
    sh(["cmake", "-S", ROOT, "-B", build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
        "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(ROOT, "cmake", "mingw-w64.cmake")], stdout=subprocess.DEVNULL)
    sh(["cmake", "--build", build_dir, "--target", "updater", "cp210x_relay_dll", "bench_port_echo"],
       stdout=subprocess.DEVNULL)


class Wine:
    """A wine prefix of the bench's own, its server and services started with no pipes
    of ours; Updater.exe and the relay DLL that reaches cardsim's bridge over TCP."""

    def __init__(self, build_dir):
        self.exe = os.path.join(build_dir, "Updater.exe")
        self.dll = os.path.join(build_dir, "tests", "win_dll", "relay", "CP210xRuntime.dll")
        self.port_echo = os.path.join(build_dir, "bench", "bench_port_echo.exe")
        for path in (self.exe, self.dll, self.port_echo):
            if not os.path.exists(path):
                raise SystemExit("not built: " + path)
        self.wine = shutil.which("wine64") or shutil.which("wine")
        self.env = dict(os.environ, WINEPREFIX=os.path.join(build_dir, "wineprefix"), WINEDEBUG="-all")
        quiet = dict(env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wineboot", "-i"], timeout=300, **quiet)
        subprocess.run(["wineserver", "-w"], timeout=60, **quiet)
        subprocess.run(["wineserver", "-p"], **quiet)
        subprocess.run([self.wine, "cmd", "/c", "exit"], timeout=120, **quiet)

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def install(self, work, pts):
        """Updater.exe and the DLL in `work`; the prefix's COM7 on `pts`."""
        shutil.copy(self.exe, os.path.join(work, "Updater.exe"))
        shutil.copy(self.dll, os.path.join(work, "CP210xRuntime.dll"))
        link = os.path.join(self.env["WINEPREFIX"], "dosdevices", "com7")
        if os.path.lexists(link):
            os.unlink(link)
        os.symlink(pts, link)

    def pids(self):
        """The running processes of this prefix (server, services)."""
        mine = ("WINEPREFIX=" + self.env["WINEPREFIX"]).encode()
        found = []
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open("/proc/%s/environ" % pid, "rb") as f:
                    if mine in f.read().split(b"\0"):
                        found.append(int(pid))
            except OSError:
                continue
        return found

    def others_cpu(self, exclude):
        """Processor seconds used so far by this prefix's processes (server, services)."""
        total = 0.0
        tick = os.sysconf("SC_CLK_TCK")
        for pid in self.pids():
            if pid in exclude:
                continue
            try:
                with open("/proc/%d/stat" % pid) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            total += (int(fields[11]) + int(fields[12])) / tick
        return total


def find(build_dir, name):
    for path in (os.path.join(build_dir, name), os.path.join(build_dir, "bench", name)):
        if os.path.exists(path):
            return os.path.abspath(path)
    raise SystemExit("not built: " + name)


def machine():
    model, cores = platform.processor() or "unknown", os.cpu_count()
    try:
        out = subprocess.run(["lscpu"], capture_output=True, text=True).stdout
        for line in out.splitlines():
            if line.startswith("Model name:"):
                model = line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "%s, %d logical cores, %s %s" % (model, cores, platform.system(), platform.release())


class CardSim:
    def __init__(self, binary, workdir, options, port="COM7", wine=None, preexec=None):
        self.bridge_port = None
        if wine:
            # Under wine the bridge calls reach the card over loopback TCP.
            with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
                s.bind(("127.0.0.1", 0))
                self.bridge_port = s.getsockname()[1]
            options = options + ["--bridge-tcp=%d" % self.bridge_port]
        self.proc = subprocess.Popen([binary, "--dir=" + workdir, "--port=" + port,
                                      "--report=" + os.path.join(workdir, port + "-report.json")] + options,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=preexec)
        line = read_line(self.proc.stdout, 10)
        if not line.startswith("READY"):
            self.proc.kill()
            raise SystemExit("cardsim did not start: %r" % line)
        self.pts = line.split()[1]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        self.proc.communicate(timeout=30)


def read_line(pipe, timeout):
    deadline = time.monotonic() + timeout
    data = b""
    while not data.endswith(b"\n") and time.monotonic() < deadline:
        ready, _, _ = select.select([pipe], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            break
        chunk = os.read(pipe.fileno(), 1)
        if not chunk:
            break
        data += chunk
    return data.decode("latin-1")


def run_updater(cmd, workdir, timeout, env=None, on_start=None, preexec=None):
    """Runs the updater; returns (stdout, exit status, wall s, user s, system s, stage times)."""
    started = time.monotonic()
    proc = subprocess.Popen(cmd, cwd=workdir, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=preexec)
    if on_start:
        on_start(proc.pid)
    # Megabytes of progress text: appended in place, and each stage's end searched for
    # only in what came since the last search, so reading keeps up with the console.
    out = bytearray()
    carried_cr = b""
    marks = []
    next_end = 0
    searched = 0
    fds = [proc.stdout.fileno(), proc.stderr.fileno()]
    err = b""
    while fds:
        if time.monotonic() - started > timeout:
            proc.kill()
            break
        ready, _, _ = select.select(fds, [], [], 1.0)
        for fd in ready:
            chunk = os.read(fd, 65536)
            if not chunk:
                fds.remove(fd)
                continue
            if fd == proc.stdout.fileno():
                chunk = carried_cr + chunk
                carried_cr = b"\r" if chunk.endswith(b"\r") else b""
                out += chunk[:len(chunk) - len(carried_cr)].replace(b"\r\n", b"\n")  # Windows text mode
                now = time.monotonic()
                while next_end < len(STAGE_ENDS):
                    text = STAGE_ENDS[next_end][1].encode()
                    at = out.find(text, max(searched, marks[-1][1] if marks else 0))
                    if at < 0:
                        searched = max(0, len(out) - len(text) + 1)
                        break
                    marks.append((now, at + len(text)))
                    next_end += 1
            else:
                err += chunk
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - started
    out += carried_cr
    return (out.decode("latin-1"), os.waitstatus_to_exitcode(status), wall, usage.ru_utime,
            usage.ru_stime, [m[0] - started for m in marks])


def size_flag(quick):
    return ["--" + quick] if quick else []


def part_inproc(bench, quick):
    args = [bench, "--markdown"] + size_flag(quick)
    return subprocess.run(args, capture_output=True, text=True).stdout


def plan(bench, quick):
    args = [bench, "--plan"] + size_flag(quick)
    return json.loads(subprocess.run(args, capture_output=True, text=True, check=True).stdout)


def part_host_cost(bins, quick, timeout, wine=None):
    work = tempfile.mkdtemp(prefix="updater-bench-")
    try:
        sh([bins["bench_inproc"], "--write-package=" + work] + size_flag(quick))
        card = CardSim(bins["cardsim"], work, ["--start=blank", "--latency-us=0", "--no-wire-limit"], wine=wine)
        relay_out = os.path.join(work, "relay.json")
        relay = subprocess.Popen([bins["bench_relay"], "--dir=" + work, "--out=" + relay_out],
                                 stdout=subprocess.PIPE)
        line = read_line(relay.stdout, 10)
        if not line.startswith("READY"):
            raise SystemExit("relay did not start: %r" % line)
        try:
            cmd, env = updater_command(bins, work, line.split()[1], card, wine)
            out, status, wall, user, system, _ = run_updater(cmd, work, timeout, env)
        finally:
            relay.send_signal(signal.SIGTERM)
            relay.wait(timeout=30)
            card.stop()
        with open(relay_out) as f:
            stats = json.load(f)
        stats.update(status=status, wall=wall, user=user, system=system)
        return stats
    finally:
        shutil.rmtree(work, ignore_errors=True)


def windows(stats):
    """Stage windows on the relay's clock: (stage, start us, end us)."""
    marks = stats["marks"]

    def first(name, after=0):
        for n, t in marks:
            if n == name and t > after:
                return t
        return None

    micro = first("9600")
    ident = first("#DEVERSION", micro or 0)
    mp1 = first("=MP\r")
    mp2 = first("=MP\r", mp1 or 0)
    flashw = first("#FLASHW")
    edid = first("#EDID")
    return [("Micro", micro, ident), ("device1", mp1, mp2), ("device5", mp2, flashw),
            ("FPGA", flashw, edid)]


def rate_rows(stats, waits):
    # The pauses the protocol mandates inside each window (see bench/bound.cpp).
    inside = {"Micro": waits["Micro"]["wait_ms"] - 10 + 100,
              "device1": waits["device1"]["wait_ms"],
              "device5": waits["device5"]["wait_ms"] - 100,
              "FPGA": waits["FPGA"]["wait_ms"] - 100 + 50}
    rows = []
    for stage, start, end in windows(stats):
        if start is None or end is None:
            rows.append((stage, None, None, None))
            continue
        busy = (end - start) / 1e6 - inside[stage] / 1000.0
        payload = waits[stage]["payload"]
        rows.append((stage, payload, busy, payload / busy if busy > 0 else float("inf")))
    return rows


def updater_command(bins, work, pts, card, wine):
    """The command line and environment of one run: the Linux updater, or Updater.exe
    under wine with the prefix's COM7 on `pts`."""
    if not wine:
        return [bins["updater"]], None
    wine.install(work, pts)
    return [wine.wine, os.path.join(work, "Updater.exe")], dict(wine.env, CP210X_SIM_TCP=str(card.bridge_port))


def card_turnaround(work, port="COM7"):
    """The host's turnarounds as the card recorded them (its report), or None."""
    try:
        with open(os.path.join(work, port + "-report.json")) as f:
            return json.load(f)["link"]["turnaround"]
    except (OSError, ValueError, KeyError):
        return None


def echo_floor(bins, awake):
    """A bare pseudo-terminal round trip whose reader sleeps as the updater does."""
    out = subprocess.run([bins["bench_echo"], "--hold-us=%d" % ECHO_HOLD_US], capture_output=True, text=True,
                         preexec_fn=awake.preexec())
    try:
        return json.loads(out.stdout)
    except ValueError:
        return None


def port_echo(bins, wine, bare, awake):
    """One platform's round trips through the port against `bench_echo --serve`: the
    sender's figures and its processor time per round trip (us), or None."""
    server = subprocess.Popen([bins["bench_echo"], "--serve", "--hold-us=%d" % PORT_ECHO_HOLD_US],
                              stdout=subprocess.PIPE, text=True, preexec_fn=awake.preexec())
    work = tempfile.mkdtemp(prefix="updater-bench-")
    try:
        line = read_line(server.stdout, 10)
        if not line.startswith("READY"):
            return None
        pts = line.split()[1]
        if wine:
            wine.install(work, pts)
            shutil.copy(wine.port_echo, work)
            awake.pin(wine.pids())
            cmd, env = [wine.wine, os.path.join(work, "bench_port_echo.exe")], wine.env
        else:
            os.symlink(pts, os.path.join(work, "COM7"))
            cmd, env = [bins["bench_port_echo"]], None
        cmd += ["COM7", "--trips=%d" % PORT_ECHO_TRIPS, "--hold-us=%d" % PORT_ECHO_HOLD_US] + (["--bare"] if bare else [])
        proc = subprocess.Popen(cmd, cwd=work, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, preexec_fn=awake.preexec())
        out = proc.stdout.read()
        _, status, usage = os.wait4(proc.pid, 0)
        result = json.loads(out)
        result["cpuUs"] = (usage.ru_utime + usage.ru_stime) * 1e6 / result["trips"]
        return result
    except ValueError:
        return None
    finally:
        awake.unpin()
        server.terminate()
        server.wait(timeout=30)
        shutil.rmtree(work, ignore_errors=True)


def port_echo_rows(bins, wine, awake):
    """(platform, path, result) for each platform, the bare calls and the updater's port."""
    rows = []
    for name, w in (("Linux", None), ("wine", wine)):
        for path, bare in (("bare calls", True), ("the updater's port", False)):
            rows.append((name, path, port_echo(bins, w, bare, awake)))
    return rows


def turnaround_row(name, t):
    return "| %s | %d | %.1f us | %d us | %d us | %d us | %d us | %d | %.2f s |" % (
        name, t["count"], t["meanUs"], t["medianUs"], t["p90Us"], t["p99Us"], t["maxUs"], t["pauses"],
        t["count"] * t["meanUs"] / 1e6)


def card_options(awake):
    """A blank card; held awake, it polls near its events (on a processor it shares with
    the host, at the lowest priority: see ProcessorsAwake.card_preexec)."""
    return ["--start=blank"] + (["--awake-us=%d" % AWAKE_US] if awake else [])


def part_cpu(bins, quick, timeout, wine=None, awake=None):
    """A real-time update; `awake` is the ProcessorsAwake it runs in, or None."""
    work = tempfile.mkdtemp(prefix="updater-bench-")
    preexec = awake.preexec() if awake else None
    try:
        sh([bins["bench_inproc"], "--write-package=" + work] + size_flag(quick))
        card = CardSim(bins["cardsim"], work, card_options(awake), wine=wine,
                       preexec=awake.card_preexec() if awake else None)
        pids = set()
        others = wine.others_cpu(pids) if wine else 0.0
        try:
            if wine and awake:
                awake.pin(wine.pids())
            cmd, env = updater_command(bins, work, card.pts, card, wine)
            out, status, wall, user, system, stage_times = run_updater(cmd, work, timeout, env, pids.add, preexec)
        finally:
            if awake:
                awake.unpin()
            card.stop()
        others = wine.others_cpu(pids) - others if wine else 0.0
        return dict(status=status, wall=wall, user=user, system=system, stages=stage_times, others=others,
                    complete=out.endswith("Press any key to continue . . . "), turn=card_turnaround(work))
    finally:
        shutil.rmtree(work, ignore_errors=True)


BENCH_PORTS = ["COM%d" % n for n in range(51, 59)]
AWAKE_US = 1000
ECHO_HOLD_US = 4000  # a VXP block's frame on the wire and the card's answer latency
PORT_ECHO_HOLD_US = 1000
PORT_ECHO_TRIPS = 20000


class ProcessorsAwake:
    """While open, keeps the machine's wake-ups out of a real-time run's round trips.

    It holds the processors out of their idle states (PM QoS latency 0, as latency
    benchmarks do), and it gives the run one processor: the run's processes, and the
    kernel's unbound workers that carry a pseudo-terminal's bytes, so that each
    hand-over is a switch on a busy processor instead of the wake-up of an idle one
    (on a virtual machine whose idle processors halt, tens of microseconds each). Wine's
    server gets a second processor of its own: on the run's, each of its requests would
    be two more switches between processes. The card shares the run's processor at the
    lowest priority (card_preexec). Each part does what the machine lets it:
    `held` and `one_cpu` say what it could."""

    WORKERS = "/sys/devices/virtual/workqueue/cpumask"

    def __enter__(self):
        try:
            self.fd = os.open("/dev/cpu_dma_latency", os.O_WRONLY)
            os.write(self.fd, (0).to_bytes(4, sys.byteorder))
        except OSError:
            self.fd = None
        cpus = sorted(os.sched_getaffinity(0))
        self.cpu, self.server_cpu = cpus[-1], cpus[-2] if len(cpus) > 1 else cpus[-1]
        self.workers = None
        try:
            with open(self.WORKERS) as f:
                workers = f.read().strip()
            with open(self.WORKERS, "w") as f:
                f.write("%x" % (1 << self.cpu))
            self.workers = workers
        except OSError:
            pass
        self.pinned = {}
        return self

    def __exit__(self, *exc):
        self.unpin()
        if self.workers is not None:
            with open(self.WORKERS, "w") as f:
                f.write(self.workers)
        if self.fd is not None:
            os.close(self.fd)

    @property
    def held(self):
        return self.fd is not None

    @property
    def one_cpu(self):
        return self.workers is not None

    def preexec(self):
        """For Popen: the child and all it starts run on the processor."""
        return (lambda: os.sched_setaffinity(0, {self.cpu})) if self.one_cpu else None

    def card_preexec(self):
        """For the card's Popen: on the processor at the lowest priority (SCHED_IDLE), so
        that its polling takes only time the host leaves; a wake-up of the host or of a
        kernel worker takes the processor from it at once, and the processor, never idle,
        does not halt between the round trips."""
        if not self.one_cpu:
            return None

        def lowest():
            os.sched_setaffinity(0, {self.cpu})
            os.sched_setscheduler(0, os.SCHED_IDLE, os.sched_param(0))
        return lowest

    def pin(self, pids):
        """Moves running processes (every thread) to the processor, a wine server to its
        own, until unpin()."""
        if not self.one_cpu:
            return
        for pid in pids:
            try:
                with open("/proc/%d/comm" % pid) as f:
                    cpu = self.server_cpu if f.read().startswith("wineserver") else self.cpu
                for tid in map(int, os.listdir("/proc/%d/task" % pid)):
                    self.pinned.setdefault(tid, os.sched_getaffinity(tid))
                    os.sched_setaffinity(tid, {cpu})
            except OSError:
                continue

    def unpin(self):
        for tid, cpus in self.pinned.items():
            try:
                os.sched_setaffinity(tid, cpus)
            except OSError:
                pass
        self.pinned = {}


def realtime_runs(bins, quick, timeout, wine, awake):
    """The Linux and the wine real-time update; (linux, wine) results. Side by side,
    unless they are to have the one processor each in turn."""
    if awake and awake.one_cpu:
        return part_cpu(bins, quick, timeout, awake=awake), wine and part_cpu(bins, quick, timeout, wine, awake)
    results = {}
    runs = [threading.Thread(target=lambda: results.update(linux=part_cpu(bins, quick, timeout, awake=awake)))]
    if wine:
        runs.append(threading.Thread(target=lambda: results.update(
            wine=part_cpu(bins, quick, timeout, wine, awake=awake))))
    for t in runs:
        t.start()
    for t in runs:
        t.join()
    return results.get("linux"), results.get("wine")


def interruptible():
    """For Popen: SIGINT as a terminal's Ctrl-C gives it, even when the bench runs in the
    background, where it is ignored and a program keeps it ignored."""
    signal.signal(signal.SIGINT, signal.SIG_DFL)


def run_station(bins, workdir, ports, out, timeout):
    """updater-station on `ports`; returns (exit status, wall s, station's own processor s, summary)."""
    started = time.monotonic()
    proc = subprocess.Popen([bins["updater-station"], "--out", out] + ports, cwd=workdir, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=interruptible)
    # The station waits for its children: wait4 counts their time with its own.
    pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
    while pid == 0 and time.monotonic() < started + timeout:
        time.sleep(0.2)
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
    if pid == 0:
        proc.send_signal(signal.SIGINT)  # it still writes its summary
        pid, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    wall = time.monotonic() - started
    with open(os.path.join(workdir, out, "summary.json")) as f:
        summary = json.load(f)
    children = sum(c["cpuSeconds"] for c in summary["cards"])
    return os.waitstatus_to_exitcode(status), wall, usage.ru_utime + usage.ru_stime - children, summary


def part_station(bins, quick, timeout):
    """One blank card alone, then eight blank cards at once, each through the station."""
    work = tempfile.mkdtemp(prefix="updater-bench-")
    cards = []
    try:
        sh([bins["bench_inproc"], "--write-package=" + work] + size_flag(quick))
        cards = [CardSim(bins["cardsim"], work, ["--start=blank"], port) for port in ["COM50"] + BENCH_PORTS]
        alone = run_station(bins, work, ["COM50"], "alone", timeout)
        eight = run_station(bins, work, BENCH_PORTS, "eight", timeout)
        return dict(alone=alone, eight=eight)
    finally:
        for card in cards:
            card.stop()
        shutil.rmtree(work, ignore_errors=True)


def station_lines(st):
    status1, wall1, _, s1 = st["alone"]
    status8, wall8, own8, s8 = st["eight"]
    single = s1["cards"][0]["seconds"]
    slowest = max(c["seconds"] for c in s8["cards"])
    shares = [100.0 * c["cpuSeconds"] / c["seconds"] for c in s8["cards"] if c["seconds"] > 0]
    lines = ["## 4. Eight cards at once", "",
             "`updater-station` with eight blank `cardsim` cards in one package folder (one port "
             "each, real time, as in part 3), after one such card alone through the station. Wall "
             "time is the station's, from its start to its summary; a card's time is from its "
             "updater's start to its end; processor time is the user and system time of each "
             "card's updater (the simulated cards are not counted). Goals: eight at once within "
             "1.05 times the single card's time, and each updater under 2 % of a core.", "",
             "| Run | Station wall s | Slowest card s | Times the single card | Cards passed | Exit status |",
             "|---|---:|---:|---:|---:|---:|",
             "| one card alone | %.1f | %.1f | 1.000 | %d of 1 | %d |" % (wall1, single, s1["passed"], status1),
             "| eight at once | %.1f | %.1f | %.3f | %d of 8 | %d |" % (
                 wall8, slowest, wall8 / single if single > 0 else 0, s8["passed"], status8),
             "",
             "| Card | Seconds | Processor s | Share of one core |", "|---|---:|---:|---:|"]
    for c in s8["cards"]:
        share = 100.0 * c["cpuSeconds"] / c["seconds"] if c["seconds"] > 0 else 0
        lines.append("| %s | %.1f | %.2f | %.2f %% |" % (c["port"], c["seconds"], c["cpuSeconds"], share))
    lines += ["", "Highest share %.2f %%; the station itself used %.2f s of processor time (%.2f %% of a core)." % (
        max(shares) if shares else 0, own8, 100.0 * own8 / wall8 if wall8 > 0 else 0), ""]
    return lines


WATCH_CARDS = 32
WATCH_APART_S = 1.0


class Terminal:
    """A pseudo-terminal of 24 rows and 80 columns for a program's console, drained as
    an operator's terminal would be."""

    def __init__(self):
        self.master, self.slave = pty.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        self.tail = b""
        self.reader = threading.Thread(target=self._drain, daemon=True)
        self.reader.start()

    def _drain(self):
        while True:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                return
            if not chunk:
                return
            self.tail = (self.tail + chunk)[-4096:]

    def close(self):
        os.close(self.slave)
        self.reader.join(10)
        os.close(self.master)


def terminal_type():
    term = os.environ.get("TERM", "")
    return term if term and term != "dumb" else "xterm"


def own_cpu_seconds(pid):
    """A process's own user and system time so far (its children's not counted)."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def ledger_rows(path):
    """The ledger's lines after its header, each as a dict (none when it is unreadable)."""
    try:
        with open(path, newline="", encoding="utf-8") as f:
            lines = list(csv.reader(f))
    except OSError:
        return []
    return [dict(zip(lines[0], line)) for line in lines[1:]]


def wait_or_kill(pid, grace):
    """wait4 for `pid`, killed once `grace` seconds have gone: (status, usage)."""
    deadline = time.monotonic() + grace
    done, status, usage = os.wait4(pid, os.WNOHANG)
    while done == 0 and time.monotonic() < deadline:
        time.sleep(0.1)
        done, status, usage = os.wait4(pid, os.WNOHANG)
    if done == 0:
        os.kill(pid, signal.SIGKILL)
        _, status, usage = os.wait4(pid, 0)
    return status, usage


def watch_station(bins, work, cards, timeout):
    """`updater-station --watch` in `work` on a terminal; `cards` ports are plugged one
    second apart once it runs. It is stopped with SIGINT when the ledger holds a line
    for each card (or at `timeout`). Returns the run's figures."""
    tty = Terminal()
    plugged = []
    started = time.monotonic()
    proc = subprocess.Popen([bins["updater-station"], "--watch", "--out", "out", "--ledger", "ledger.csv"],
                            cwd=work, stdin=subprocess.DEVNULL, stdout=tty.slave, stderr=tty.slave,
                            env=dict(os.environ, TERM=terminal_type()), preexec_fn=interruptible)
    try:
        while not os.path.exists(os.path.join(work, "ledger.csv")) and proc.poll() is None:
            time.sleep(0.05)  # its header is written once the package check has passed
        first = time.monotonic()
        for n, port in enumerate(cards):
            time.sleep(max(0.0, first + n * WATCH_APART_S - time.monotonic()))
            plugged.append(CardSim(bins["cardsim"], work, ["--start=blank"], port))
        while len(ledger_rows(os.path.join(work, "ledger.csv"))) < len(cards) and proc.poll() is None \
                and time.monotonic() < started + timeout:
            time.sleep(0.2)
        own = own_cpu_seconds(proc.pid) if proc.poll() is None else None
        wall = time.monotonic() - started
        proc.send_signal(signal.SIGINT)
        status, usage = wait_or_kill(proc.pid, 120)
        proc.returncode = os.waitstatus_to_exitcode(status)
    finally:
        if proc.returncode is None:
            proc.kill()
            proc.wait()
        for card in plugged:
            card.stop()
        tty.close()
    with open(os.path.join(work, "out", "summary.json")) as f:
        summary = json.load(f)
    children = sum(c["cpuSeconds"] for c in summary["cards"])
    ledger = ledger_rows(os.path.join(work, "ledger.csv"))
    records = set(c["record"] for c in summary["cards"]) | set(r.get("record", "") for r in ledger)
    present = [r for r in records if r and os.path.exists(os.path.join(work, "out", r))]
    return dict(status=proc.returncode, wall=wall, own=own, whole=usage.ru_utime + usage.ru_stime - children,
                summary=summary, ledger=ledger, records=len(present), missing=sorted(set(records) - set(present)))


def part_watch(bins, quick, timeout):
    """One blank card alone through watch mode, then 32 plugged one second apart."""
    work = tempfile.mkdtemp(prefix="updater-bench-")
    try:
        sh([bins["bench_inproc"], "--write-package=" + work] + size_flag(quick))
        alone = watch_station(bins, work, ["COM60"], timeout)
        shutil.rmtree(os.path.join(work, "out"))
        os.unlink(os.path.join(work, "ledger.csv"))
        many = watch_station(bins, work, ["COM%d" % n for n in range(61, 61 + WATCH_CARDS)], timeout)
        return dict(alone=alone, many=many)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def watch_goals(run, single):
    """The goals of part 7 for `run`: (name, figure, met) each."""
    cards = run["summary"]["cards"]
    slowest = max((c["seconds"] for c in cards), default=0)
    ratio = slowest / single if single > 0 else float("inf")
    share = 100.0 * run["own"] / run["wall"] if run["own"] is not None and run["wall"] > 0 else float("inf")
    passed = sum(1 for r in run["ledger"] if r.get("outcome") == "PASS")
    whole = len(cards) == WATCH_CARDS and len(run["ledger"]) == WATCH_CARDS and passed == WATCH_CARDS and \
        run["records"] == WATCH_CARDS and not run["missing"]
    return [("each card within 1.02 times the single card's time", "slowest %.3f times" % ratio, ratio <= 1.02),
            ("the station's own processor share under 0.5 % of a core", "%.3f %%" % share, share < 0.5),
            ("every card's record and ledger line present",
             "%d records, %d ledger lines, %d PASS" % (run["records"], len(run["ledger"]), passed), whole)]


def single_seconds(w):
    cards = w["alone"]["summary"]["cards"]
    return cards[0]["seconds"] if cards else 0


def watch_lines(w):
    alone, many = w["alone"], w["many"]
    single = single_seconds(w)
    cards = many["summary"]["cards"]
    slowest = max((c["seconds"] for c in cards), default=0)
    fastest = min((c["seconds"] for c in cards), default=0)
    goals = watch_goals(many, single)
    lines = ["## 7. Thirty-two cards through watch mode", "",
             "`updater-station --watch --out OUT --ledger LEDGER` in a package folder, on a "
             "pseudo-terminal of 24 rows and 80 columns (the live table pages), while %d blank "
             "`cardsim` cards (real time, as in part 3) are plugged one second apart into the "
             "folder, each card a port entry there; before that, one such card alone through "
             "watch mode gives the single card's time. The station is stopped with Ctrl-C "
             "(SIGINT) once its ledger holds a line for every card. A card's time is its "
             "updater's, from start to end, as the summary gives it; the station's own "
             "processor time is its user and system time from /proc just before it is "
             "stopped (its children's not counted), over its wall time from its start to then. "
             "Measured on %s; machine: %s." % (WATCH_CARDS, time.strftime("%Y-%m-%d"), machine()), "",
             "| Run | Station wall s | Card s (fastest - slowest) | Times the single card | "
             "Station's own processor s | Share of one core | Ledger lines | Exit status |",
             "|---|---:|---:|---:|---:|---:|---:|---:|"]
    for name, run in (("one card alone", alone), ("%d cards, one second apart" % WATCH_CARDS, many)):
        c = run["summary"]["cards"]
        lo, hi = min((x["seconds"] for x in c), default=0), max((x["seconds"] for x in c), default=0)
        own = run["own"] if run["own"] is not None else float("nan")
        lines.append("| %s | %.1f | %.1f - %.1f | %.3f | %.2f | %.3f %% | %d | %d |" % (
            name, run["wall"], lo, hi, hi / single if single > 0 else 0, own,
            100.0 * own / run["wall"] if run["wall"] > 0 else 0, len(run["ledger"]), run["status"]))
    lines += ["", "| Goal | Measured | Met |", "|---|---|---|"]
    lines += ["| %s | %s | %s |" % (g, f, "yes" if met else "**no**") for g, f, met in goals]
    lines += ["", "Cards' times %.1f to %.1f s against %.1f s alone; the station's whole run, its "
                  "shutdown and package check included, used %.2f s of processor time beyond its "
                  "children's.%s" % (fastest, slowest, single, many["whole"],
                                      " Missing records: " + ", ".join(many["missing"]) if many["missing"] else ""),
              ""]
    return lines


def watch_section(bins, a):
    """Part 7: measured, or with --skip-watch as the output file holds it."""
    if a.skip_watch:
        return old_section(a.out, 7)
    print("%d cards through watch mode (minutes) ..." % WATCH_CARDS, file=sys.stderr)
    w = part_watch(bins, a.quick, a.timeout)
    for goal, figure, met in watch_goals(w["many"], single_seconds(w)):
        print("goal %s: %s (%s)" % ("met" if met else "MISSED", goal, figure), file=sys.stderr)
    return watch_lines(w)


def only_watch(bins, a):
    write_output(a.out, replace_section(a.out, watch_section(bins, a), 7))


def old_section(path, number):
    """Part `number` as the file at `path` holds it (empty when it holds none)."""
    try:
        with open(path) as f:
            lines = f.read().split("\n")
    except OSError:
        return []
    heads = [i for i, l in enumerate(lines) if l.startswith("## ")]
    start = next((i for i in heads if lines[i].startswith("## %d." % number)), None)
    if start is None:
        return []
    end = next((i for i in heads if i > start), len(lines))
    return lines[start:end]


def part_number(line):
    try:
        return int(line[3:].split(".", 1)[0])
    except ValueError:
        return None


def replace_section(path, section, number=4):
    """The file at `path` with its part `number` replaced by `section`, or `section` put
    before the first later part."""
    with open(path) as f:
        lines = f.read().split("\n")
    heads = [i for i, l in enumerate(lines) if l.startswith("## ")]
    start = next((i for i in heads if part_number(lines[i]) == number), None)
    later = next((i for i in heads if (part_number(lines[i]) or 0) > number), len(lines))
    if start is None:
        return lines[:later] + section + lines[later:]
    end = next((i for i in heads if i > start), len(lines))
    return lines[:start] + section + lines[end:]


def blank_card_bounds(inproc_markdown):
    """Stage -> bound s of the first (blank card) table of part 1, and the whole run's."""
    bounds = {}
    for line in inproc_markdown.splitlines():
        cells = [c.strip().strip("*") for c in line.strip().strip("|").split("|")]
        if len(cells) >= 3 and cells[0] and cells[0] not in bounds:
            try:
                bounds[cells[0]] = float(cells[2])
            except ValueError:
                continue
        if cells and cells[0] == "whole run":
            break
    return bounds


def stage_seconds(stages):
    """Real-time length of each stage from the times its end text appeared."""
    out, before = {}, 0.0
    for (name, _), at in zip(STAGE_ENDS, stages):
        if name not in out:
            out[name] = at - before
        before = at
    return out


def host_cost_row(name, hc):
    return "| %s | %d | %.0f us | %.0f us | %.0f us | %.0f us | %d | %d | %.1f s |" % (
        name, hc["turns"], hc["median_us"], hc["p90_us"], hc["p99_us"], hc["max_us"], hc["slow_turns"],
        hc["status"], hc["wall"])


def kept_awake(held, cpu, server_cpu=None):
    """How parts 3 and 5 kept the machine's wake-ups out: `cpu` is their processor, or None."""
    if cpu is None:
        return ("with `cardsim --awake-us=%d` (the card polls instead of sleeping near its events)%s" %
                (AWAKE_US, " and the processors held out of their idle states" if held else
                 "; the processors could not be held out of their idle states here"))
    return ("on one processor (number %d) together with the kernel's unbound workers, which carry "
            "the pseudo-terminal's bytes, so that each hand-over between them is a switch on a "
            "running processor instead of the wake-up of an idle one%s; the card polls near its "
            "events (`cardsim --awake-us=%d`) at the lowest priority, taking only the time the "
            "host leaves and keeping the processor from halting%s" %
            (cpu, "" if server_cpu is None else " (wine's server on processor %d of its own)" % server_cpu,
             AWAKE_US, ", and the processors are held out of their idle states" if held else ""))


def windows_section(hc, hc_wine, cpu, cpu_wine, waits, bounds, kept, one_cpu):
    lines = ["## 5. Windows: Updater.exe under wine, beside Linux", "",
             "`Updater.exe` (MinGW-w64 build) runs under wine %s in a prefix of the bench's own, "
             "its COM7 a link to the same pseudo-terminals as above; the bridge calls reach "
             "`cardsim` through the stand-in DLL over loopback TCP. The Linux figures are those "
             "of parts 2 and 3 of this run." % wine_version(), "",
             "Host cost per handshake round trip (as in part 2: `cardsim --latency-us=0 "
             "--no-wire-limit`, `bench_relay` in between):", "",
             "| Platform | Round trips | Median | 90th pct | 99th pct | Max | Gaps >= 20 ms | Exit | Wall |",
             "|---|---:|---:|---:|---:|---:|---:|---:|---:|",
             host_cost_row("Linux", hc), host_cost_row("wine", hc_wine), "",
             "| Transfer | Linux bytes/s over the pty | wine bytes/s over the pty |", "|---|---:|---:|"]
    for (stage, _, _, rate), (_, _, _, rate_w) in zip(rate_rows(hc, waits), rate_rows(hc_wine, waits)):
        lines.append("| %s | %s | %s |" % (stage, "-" if rate is None else "%.0f" % rate,
                                           "-" if rate_w is None else "%.0f" % rate_w))
    lines.append("")
    if not cpu or not cpu_wine:
        return lines
    return lines + stage_lines(cpu, cpu_wine, bounds, kept, one_cpu) + round_trip_lines(cpu, cpu_wine) + \
        windows_cpu_lines(cpu, cpu_wine)


def stage_lines(cpu, cpu_wine, bounds, kept, one_cpu):
    """Part 5: each stage's real-time length, Linux and wine, against part 1's bound."""
    lines = ["A real-time update (as in part 3: `cardsim --start=blank`, wire-rate limit, 500 us answer "
              "latency, run %s), the Linux and the wine run %s. Stage lengths are "
              "taken from when each stage's closing text reached the bench (the console's pace "
              "can move a boundary by some tens of milliseconds); the bound is part 1's for the "
              "blank card." % (kept, "one after the other" if one_cpu else "side by side"), "",
              "| Stage | Bound s | Linux s | Linux ratio | wine s | wine ratio |",
              "|---|---:|---:|---:|---:|---:|"]
    linux_s, wine_s = stage_seconds(cpu["stages"]), stage_seconds(cpu_wine["stages"])
    for stage in ("Micro", "device1", "device5", "FPGA", "EDID"):
        b = bounds.get(stage)
        lo, wi = linux_s.get(stage), wine_s.get(stage)
        lines.append("| %s | %s | %s | %s | %s | %s |" % (
            stage, "%.3f" % b if b else "-", "%.3f" % lo if lo else "-",
            "%.4f" % (lo / b) if lo and b else "-", "%.3f" % wi if wi else "-",
            "%.4f" % (wi / b) if wi and b else "-"))
    whole = bounds.get("whole run")
    if whole:
        lines.append("| **whole run** (wall) | %.3f | %.1f | %.4f | %.1f | %.4f |" % (
            whole, cpu["wall"], cpu["wall"] / whole, cpu_wine["wall"], cpu_wine["wall"] / whole))
    return lines


def round_trip_lines(cpu, cpu_wine):
    """Part 5: the round trips as the card saw them, the machine's floor and the round
    trips through the port; nothing when the card reported none."""
    if not (cpu.get("turn") and cpu_wine.get("turn")):
        return []
    lines = ["", "Each round trip as the card saw it: from the host's taking of an answer to its "
                  "next bytes (both pseudo-terminal hops, the host's wake-up and its work); waits of "
                  "20 ms or more are the protocol's pauses and read time-outs, counted apart. The "
                  "last column is their sum, the count times the mean.", "",
              "| Platform | Round trips | Mean | Median | 90th pct | 99th pct | Max | Pauses | "
              "Round trips x mean |", "|---|---:|---:|---:|---:|---:|---:|---:|---:|",
              turnaround_row("Linux", cpu["turn"]), turnaround_row("wine", cpu_wine["turn"])]
    floor = cpu.get("floor")
    if floor:
        lines += ["| bare pty echo (`bench_echo`) | %d | %.1f us | %d us | %d us | - | - | - | - |" % (
            floor["trips"], floor["meanUs"], floor["medianUs"], floor["p90Us"])]
        lines += ["", "The last row is the machine's own floor, measured right after those runs in "
                      "the same arrangement: `bench_echo` sends a byte over a "
                      "pseudo-terminal to a child that polls for it, holds it %d us (a VXP block's "
                      "frame on the wire and the card's answer latency) and echoes it, while the "
                      "sender sleeps in `poll`, as the updater does; what it shows is the time "
                      "beyond the hold, two hops and one wake-up, with no updater and no card."
                      % ECHO_HOLD_US]
    rows = [r for r in cpu.get("port_echo") or [] if r[2]]
    if rows:
        lines += ["", "One round trip through the port on each platform, after those runs and in the "
                      "same arrangement: `bench_port_echo` sends a %d-byte frame and reads a "
                      "9-byte answer a byte at a time through the updater's own port (`LSerie`), as "
                      "the VXP transfers do, or with the platform's bare calls (one write, one read "
                      "that waits for the whole answer); `bench_echo --serve` answers each frame "
                      "after %d us. Processor time is the sender's (user and system) over %d round "
                      "trips, the Windows build's under wine." % (27, PORT_ECHO_HOLD_US, PORT_ECHO_TRIPS),
                  "", "| Platform | Path | Processor per round trip | Mean beyond the hold | Median | "
                      "90th pct |", "|---|---|---:|---:|---:|---:|"]
        for name, path, r in rows:
            lines.append("| %s | %s | %.1f us | %.1f us | %d us | %d us |" % (
                name, path, r["cpuUs"], r["meanUs"], r["medianUs"], r["p90Us"]))
    return lines


def windows_cpu_lines(cpu, cpu_wine):
    """Part 5: the processor time of each platform's real-time update."""
    lines = ["", "| Platform | Wall s | User s | System s | Share of one core | wine's own processes | "
                  "Exit status | Complete |",
              "|---|---:|---:|---:|---:|---:|---:|---|"]
    for name, c in (("Linux", cpu), ("wine", cpu_wine)):
        share = 100.0 * (c["user"] + c["system"]) / c["wall"] if c["wall"] > 0 else 0
        others = "-" if name == "Linux" else "%.2f s (%.2f %%)" % (c["others"], 100.0 * c["others"] / c["wall"])
        lines.append("| %s | %.1f | %.2f | %.2f | %.2f %% | %s | %d | %s |" % (
            name, c["wall"], c["user"], c["system"], share, others, c["status"], "yes" if c["complete"] else "no"))
    lines += ["", "The wine row's user and system time are the `Updater.exe` process's own; wine's "
                  "server and services (every other process of the prefix) are the column before "
                  "the exit status, sampled from /proc before and after the run.", ""]
    return lines


def idle_section(cpu, cpu_wine, idle, idle_wine, bounds, awake_held):
    whole = bounds.get("whole run") or 0
    lines = ["## 6. The same real-time update as the machine stands", "",
             "Parts 3 and 5 again with `cardsim --start=blank` (it sleeps between its events), the "
             "Linux and the wine run side by side, and the processors, their idle states and the "
             "kernel's workers left to the machine%s. Each exchange then waits for "
             "several wake-ups from idle: the card's, the pseudo-terminal's work in the kernel both "
             "ways, and the updater's." % ("" if awake_held else " (as in parts 3 and 5 here)"), "",
             "| Platform | Run | Wall s | Times the bound | Share of one core | Mean round trip |",
             "|---|---|---:|---:|---:|---:|"]
    for name, awake, asis in (("Linux", cpu, idle), ("wine", cpu_wine, idle_wine)):
        for run, c in (("kept awake (part 3, 5)", awake), ("as the machine stands", asis)):
            if not c:
                continue
            share = 100.0 * (c["user"] + c["system"]) / c["wall"] if c["wall"] > 0 else 0
            turn = c.get("turn")
            lines.append("| %s | %s | %.1f | %s | %.2f %% | %s |" % (
                name, run, c["wall"], "%.4f" % (c["wall"] / whole) if whole else "-", share,
                "%.1f us" % turn["meanUs"] if turn else "-"))
    lines.append("")
    return lines


def wine_version():
    try:
        return subprocess.run(["wine", "--version"], capture_output=True, text=True).stdout.strip()
    except OSError:
        return "(version unknown)"


def parse_args():
    ap = argparse.ArgumentParser()
    ap.add_argument("--quick", action="store_const", const="quick")
    ap.add_argument("--tiny", dest="quick", action="store_const", const="tiny",
                    help="a very small package, to try the script itself")
    ap.add_argument("--build-dir", default=os.path.join(ROOT, "build-bench"))
    ap.add_argument("--no-build", action="store_true")
    ap.add_argument("--skip-realtime", action="store_true")
    ap.add_argument("--only-station", action="store_true")
    ap.add_argument("--skip-station", action="store_true", help="keep part 4 as the output file holds it")
    ap.add_argument("--only-watch", action="store_true")
    ap.add_argument("--skip-watch", action="store_true", help="keep part 7 as the output file holds it")
    ap.add_argument("--skip-wine", action="store_true")
    ap.add_argument("--win-build-dir", default=os.path.join(ROOT, "build-bench-win"))
    ap.add_argument("--timeout", type=float, default=3600)
    ap.add_argument("--out", default=os.path.join(ROOT, "docs", "performance.md"))
    a = ap.parse_args()
    a.build_dir = os.path.abspath(a.build_dir)
    a.win_build_dir = os.path.abspath(a.win_build_dir)
    return a


def binaries(a):
    """The programs of the build, built first unless --no-build."""
    if not a.no_build:
        build(a.build_dir)
        if not a.skip_wine:
            build_win(a.win_build_dir)
    return {n: find(a.build_dir, n) for n in BINARIES}


def write_output(path, lines):
    with open(path, "w") as f:
        f.write("\n".join(lines))
    print("\n".join(lines))


def header_lines(quick):
    package = ("small package (--%s)" % quick) if quick else \
        "256 KiB Micro image with 4000-byte kernels, two 1 MiB VXP images, a 500,000-byte bitstream, a 256-byte EDID"
    return ["# Performance", "",
            "Written by `scripts/bench.py%s` on %s." % ((" --" + quick) if quick else "", time.strftime("%Y-%m-%d")),
            "", "Machine: " + machine(), "", "Package: " + package + ".", "",
            "What earlier runs showed and what was changed for it, with the figures of their day, is "
            "kept by hand in [performance-notes.md](performance-notes.md).", ""]


def inproc_section(inproc):
    return ["## 1. Simulated time against the protocol's lower bound", "",
            "The update runs in-process on the virtual clock (the simulated card answers "
            "after 500 us, bytes take their wire time at 9600 or 115200 baud). The bound adds, "
            "per stage, the waits the protocol mandates (pauses, and the read time-outs of "
            "reads that must find the link silent), the wire time of every byte the host has to "
            "wait for, and one answer latency per exchange; it is counted from the protocol's "
            "rules (bench/bound.cpp), and its count of host bytes is checked against the card's "
            "byte log (last column).",
            inproc]


def host_cost_section(hc, waits):
    lines = ["## 2. Host cost over a pseudo-terminal", "",
             "The real `updater` against `cardsim --latency-us=0 --no-wire-limit --start=blank`, "
             "with `bench_relay` between them on a second pseudo-terminal. A round trip's host "
             "cost is the time from the card's last answer byte passing the relay to the host's "
             "next byte reaching it (updater and both pty hops); gaps of 20 ms or more are the "
             "protocol's pauses and read time-outs and are counted apart.", "",
             "| Round trips | Median | 90th pct | 99th pct | Max | Gaps >= 20 ms |",
             "|---:|---:|---:|---:|---:|---:|",
             "| %d | %.0f us | %.0f us | %.0f us | %.0f us | %d |" % (
                 hc["turns"], hc["median_us"], hc["p90_us"], hc["p99_us"], hc["max_us"], hc["slow_turns"]),
             "", "Exit status %d, %.1f s wall." % (hc["status"], hc["wall"]), "",
             "Payload rate of each transfer: payload over the window's time less the pauses the "
             "protocol mandates in it. The 115200-baud link carries at most 11,520 bytes/s "
             "before any framing, handshakes or answers.", "",
             "| Transfer | Payload bytes | Busy s | Bytes/s over the pty | Times the raw link rate |",
             "|---|---:|---:|---:|---:|"]
    for stage, payload, busy, rate in rate_rows(hc, waits):
        if payload is None:
            lines.append("| %s | - | - | - | - |" % stage)
        else:
            lines.append("| %s | %d | %.3f | %.0f | %.1f |" % (stage, payload, busy, rate, rate / LINK_BYTES_PER_S))
    lines.append("")
    return lines


def no_realtime():
    """The real-time results when none were run; `held`, `one_cpu` and `server_cpu` are
    how the runs were kept awake (ProcessorsAwake)."""
    return dict(cpu=None, cpu_wine=None, idle=None, idle_wine=None, held=False, one_cpu=None, server_cpu=None)


def realtime_parts(bins, quick, timeout, wine):
    """Parts 3, 5 and 6's runs: kept awake, with the machine's floor and the port round
    trips measured in the same arrangement, then as the machine stands."""
    rt = no_realtime()
    print("real-time runs (minutes), Linux and wine, processors awake ...", file=sys.stderr)
    with ProcessorsAwake() as awake:
        rt.update(held=awake.held, one_cpu=awake.cpu if awake.one_cpu else None,
                  server_cpu=awake.server_cpu if wine else None)
        rt["cpu"], rt["cpu_wine"] = realtime_runs(bins, quick, timeout, wine, awake)
        if rt["cpu"]:
            rt["cpu"]["floor"] = echo_floor(bins, awake)
            if wine:
                rt["cpu"]["port_echo"] = port_echo_rows(bins, wine, awake)
    print("the same, the machine's idle states as they are ...", file=sys.stderr)
    rt["idle"], rt["idle_wine"] = realtime_runs(bins, quick, timeout, wine, None)
    return rt


def cpu_section(cpu, kept):
    share = 100.0 * (cpu["user"] + cpu["system"]) / cpu["wall"] if cpu["wall"] > 0 else 0
    return ["## 3. Processor use of a real-time update", "",
            "The real `updater` against `cardsim --start=blank` (real time, wire-rate limit, 500 us "
            "answer latency), run %s, so that the machine's wake-up times stay out of the figures "
            "(part 6 has the same run as the machine stands); user and system time of the updater "
            "process over its wall time." % kept,
            "", "| Wall s | User s | System s | Share of one core | Exit status | Complete |",
            "|---:|---:|---:|---:|---:|---|",
            "| %.1f | %.2f | %.2f | %.2f %% | %d | %s |" % (
                cpu["wall"], cpu["user"], cpu["system"], share, cpu["status"],
                "yes" if cpu["complete"] else "no"), ""]


def station_section(bins, a):
    """Part 4: measured, or with --skip-station as the output file holds it."""
    if a.skip_station:
        return old_section(a.out, 4)
    print("eight cards at once (minutes) ...", file=sys.stderr)
    return station_lines(part_station(bins, a.quick, a.timeout))


def only_station(bins, a):
    print("eight cards at once (minutes) ...", file=sys.stderr)
    write_output(a.out, replace_section(a.out, station_lines(part_station(bins, a.quick, a.timeout))))


def main():
    a = parse_args()
    bins = binaries(a)
    if a.only_station or a.only_watch:
        (only_station if a.only_station else only_watch)(bins, a)
        return
    lines = header_lines(a.quick)
    print("virtual-clock run ...", file=sys.stderr)
    inproc = part_inproc(bins["bench_inproc"], a.quick)
    lines += inproc_section(inproc)
    waits = plan(bins["bench_inproc"], a.quick)
    wine = None if a.skip_wine else Wine(a.win_build_dir)
    try:
        print("host cost over a pseudo-terminal ...", file=sys.stderr)
        hc = part_host_cost(bins, a.quick, a.timeout)
        lines += host_cost_section(hc, waits)
        hc_wine = None
        if wine:
            print("host cost under wine ...", file=sys.stderr)
            hc_wine = part_host_cost(bins, a.quick, a.timeout, wine)
        rt = no_realtime() if a.skip_realtime else realtime_parts(bins, a.quick, a.timeout, wine)
    finally:
        if wine:
            wine.close()
    cpu, cpu_wine = rt["cpu"], rt["cpu_wine"]
    if cpu:
        lines += cpu_section(cpu, kept_awake(rt["held"], rt["one_cpu"], rt["server_cpu"]))
        lines += station_section(bins, a)
    bounds = blank_card_bounds(inproc)
    if wine:
        lines += windows_section(hc, hc_wine, cpu, cpu_wine, waits, bounds,
                                 kept_awake(rt["held"], rt["one_cpu"], rt["server_cpu"]), rt["one_cpu"] is not None)
    if cpu and rt["idle"]:
        lines += idle_section(cpu, cpu_wine, rt["idle"], rt["idle_wine"], bounds, rt["held"])
    if cpu:
        lines += watch_section(bins, a)
    write_output(a.out, lines)


if __name__ == "__main__":
    main()
