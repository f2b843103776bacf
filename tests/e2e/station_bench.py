"""A bench of simulated cards in one package folder, for updater-station's tests and
the bench figure: one small package, eight cards with known states."""
import os
import shutil
import subprocess
import tempfile
import time

import harness

STATION_BIN = os.environ.get("STATION_BIN") or os.path.join(os.path.dirname(harness.UPDATER_BIN),
                                                            "updater-station")
P = harness.pattern
IMAGE1, IMAGE5 = P(700, 21), P(333, 22)
SFDRIVER, FDRIVER = P(0x900, 23), P(0xA00, 24)
FPGA = P(2000, 25)
MICRO = P(1024 + 256, 27)
KERNELS = {"uGen7144.cde": P(64, 1), "Genm7144.cde": P(300, 2), "Genw7144.cde": P(200, 3)}
CARD = "HDMI TO 3G-SDI rev.3"

PACKAGE_VERSIONS = {"micro": "2.05", "device1": "1.20", "device5": "1.20", "fpga": "1.03"}
OLD = {"micro": "2.04", "device1": "1.10", "device5": "1.19", "fpga": "1.02"}
NAMES = {"micro": "Micro", "device1": "device1", "device5": "device5", "fpga": "FPGA"}


mot_file = harness.mot_file


def package_ini(comport="COM1", forced=()):
    """The package's Updater.ini; `forced` names the components written whatever the card holds."""
    force = [(k, "1" if k in forced else "0") for k in ("device1", "device5", "FPGA", "Micro", "EDID")]
    return harness.ini_text([
        ("Setup", [("comport", comport)]),
        ("Hardware", [("Card Type", "HDMITO3GSDI")]),
        ("Device Version", [("device1", "1.20"), ("device5", "1.20"), ("FPGA", "1.03"), ("Micro", "2.05")]),
        ("Device Firmware", [("device1", "vxp/device1.bin"), ("device5", "vxp/device5.bin"),
                             ("FPGA", "fpga.bin"), ("Micro", "fw.mot")]),
        ("Force Update", force),
    ])


def package_files():
    files = {"vxp/device1.bin": IMAGE1, "vxp/device5.bin": IMAGE5, "SFDriver.bin": SFDRIVER,
             "FDriver.bin": FDRIVER, "fpga.bin": FPGA, "fw.mot": mot_file(MICRO)}
    files.update(KERNELS)
    return files


def card_options(old=(), extra=()):
    """cardsim options for a card whose `old` components are older than the package."""
    options = []
    for key, version in PACKAGE_VERSIONS.items():
        options.append("--%s-version=%s" % (key, OLD[key] if key in old else version))
    return options + list(extra)


def written(old):
    return [NAMES[k] for k in ("micro", "device1", "device5", "fpga") if k in old]


# The eight cards: port, cardsim options, and what the summary must say of it.
BENCH = [
    ("COM31", card_options(["micro", "device1", "device5", "fpga"]), "updated", None,
     written(["micro", "device1", "device5", "fpga"])),
    ("COM32", card_options(["fpga"]), "updated", None, ["FPGA"]),
    ("COM33", card_options(["device1"]), "updated", None, ["device1"]),
    ("COM34", card_options(["micro", "device5"]), "updated", None, ["Micro", "device5"]),
    ("COM35", card_options(["device5", "fpga"]), "updated", None, ["device5", "FPGA"]),
    ("COM36", card_options(), "up to date", None, []),
    ("COM37", card_options(extra=["--start=blank"]), "updated", None, ["Micro (boot ROM)"]),
    # device5 refuses its first block, every time it comes; the FPGA is still written after it
    ("COM38", card_options(["device5", "fpga"], ["--vxp-nack-always-at=256"]), "failed", "device5", ["FPGA"]),
]


class Bench:
    """A package folder with one cardsim per port."""

    def __init__(self, cards, cardsim_bin=None, ini=None):
        self.dir = tempfile.mkdtemp(prefix="updater-station-")
        self.cards = {}
        files = package_files()
        files["Updater.ini"] = ini or package_ini()
        for name, content in files.items():
            path = os.path.join(self.dir, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content.encode("latin-1") if isinstance(content, str) else content)
        self.specs = cards
        self.cardsim_bin = cardsim_bin

    def start_cards(self, bridge_tcp=False):
        """Starts every card; with `bridge_tcp` each card's bridge listens on a loopback
        port of its own (card.bridge_port), as the wine relay DLL reaches it."""
        for port, options, *_ in self.specs:
            card = harness.CardSim(self.dir, options, port, self.cardsim_bin,
                                   report_path=os.path.join(self.dir, "cardsim-%s.json" % port))
            self.cards[port] = card
            if bridge_tcp:
                card.start_with_bridge_tcp()
            else:
                card.start()

    def stop_cards(self):
        return {port: card.stop() for port, card in self.cards.items()}

    def cleanup(self):
        for card in self.cards.values():
            card.kill()
        shutil.rmtree(self.dir, ignore_errors=True)


def run_station(workdir, args, timeout=300):
    """updater-station in `workdir`; its completed process and wall time."""
    started = time.monotonic()
    proc = subprocess.run([STATION_BIN] + list(args), cwd=workdir, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    return proc, time.monotonic() - started


def updaters_in(workdir):
    """The updater processes still running in `workdir`."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if (os.path.realpath("/proc/%s/cwd" % pid) == os.path.realpath(workdir) and
                    os.path.realpath("/proc/%s/exe" % pid) == os.path.realpath(harness.UPDATER_BIN)):
                found.append(int(pid))
        except OSError:
            pass
    return found
