#!/usr/bin/env python3
"""The demo: a package made on the fly, a blank simulated card, one real-time update.

Writes Updater.ini, the kernel, driver and firmware files into a scratch folder,
starts `cardsim` with a blank card whose firmware, once programmed, reports older
versions, runs `updater` there (its output straight on the console, its input at its
end so that key waits end at once), stops the card and prints what the card now holds
and whether every stored image equals its file.

usage: scripts/demo-package.py [--build DIR] [--dir FOLDER]
Exit status: the updater's, or 1 when a stored image differs from its file.
"""
import argparse
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
END_OF_IMAGE = b"S305FFFF0000FC\r\n"  # a type 3 record at FFFF0000: the end of the image
# The card's firmware versions once programmed, and the package's: all but the Micro's
# are older on the card. The Micro is written from the boot ROM at start-up.
CARD_VERSIONS = {"micro": "2.04", "device1": "1.10", "device5": "1.10", "fpga": "1.02"}
PACKAGE_VERSIONS = [("device1", "1.20"), ("device5", "1.20"), ("FPGA", "1.03"), ("Micro", "2.05")]
FIRMWARE = [("device1", "vxp/device1.bin"), ("device5", "vxp/device5.bin"), ("FPGA", "fpga/bitstream.bin"),
            ("Micro", "micro/firmware.mot"), ("EDID", "edid/edid256.bin")]


def pattern(n, seed):
    """Deterministic stand-in bytes."""
    out = bytearray()
    x = seed
    for _ in range(n):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out.append((x >> 16) & 0xFF)
    return bytes(out)


def edid_block(seed):
    """A 128-byte EDID block: the fixed header, stand-in data, a checksum to 0."""
    block = bytearray(b"\x00\xff\xff\xff\xff\xff\xff\x00" + pattern(119, seed))
    block.append((256 - sum(block) % 256) % 256)
    return bytes(block)


def write(folder, name, data):
    path = os.path.join(folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    return path


def mot_file(folder, image):
    """firmware.mot from `image` with objcopy (S0, S3 records, S7), plus the end-of-image record."""
    raw = write(folder, "micro/firmware.bin", image)
    mot = os.path.join(folder, "micro/firmware.mot")
    subprocess.run(["objcopy", "-I", "binary", "-O", "srec", "--srec-forceS3", "--srec-len", "16",
                    "--change-addresses", "0x8000", raw, mot], check=True)
    os.unlink(raw)
    with open(mot, "ab") as f:
        f.write(END_OF_IMAGE)
    return mot


def mot_data(path):
    """The data of a .mot file as objcopy reads it, up to the end-of-image record."""
    with open(path, "rb") as f:
        text = f.read()
    head = text[:text.index(END_OF_IMAGE)] if END_OF_IMAGE in text else text
    cut, back = path + ".head", path + ".back"
    try:
        with open(cut, "wb") as f:
            f.write(head)
        subprocess.run(["objcopy", "-I", "srec", "-O", "binary", cut, back], check=True)
        with open(back, "rb") as f:
            return f.read()
    finally:
        for p in (cut, back):
            if os.path.exists(p):
                os.unlink(p)


def ini_text():
    sections = [("Setup", [("comport", "COM7")]), ("Hardware", [("Card Type", "HDMITO3GSDI")]),
                ("Device Version", PACKAGE_VERSIONS), ("Device Firmware", FIRMWARE),
                ("Force Update", [("device1", "0"), ("device5", "0"), ("FPGA", "0"), ("Micro", "0"),
                                  ("EDID", "1")])]
    lines = []
    for name, keys in sections:
        lines += ["[%s]" % name] + ["%s=%s" % kv for kv in keys] + [""]
    return "\r\n".join(lines).encode()


def make_package(folder):
    """Every file the update needs; small, so the fixed pauses dominate the run."""
    write(folder, "Updater.ini", ini_text())
    write(folder, "uGen7144.cde", pattern(64, 1))
    write(folder, "Genm7144.cde", pattern(300, 2))
    write(folder, "Genw7144.cde", pattern(200, 3))
    write(folder, "SFDriver.bin", pattern(0x900, 4))
    write(folder, "FDriver.bin", pattern(0xA00, 5))
    write(folder, "vxp/device1.bin", pattern(700, 6))
    write(folder, "vxp/device5.bin", pattern(333, 7))
    write(folder, "fpga/bitstream.bin", pattern(2000, 8))
    write(folder, "edid/edid256.bin", edid_block(9) + edid_block(10))
    mot_file(folder, pattern(1024 + 512, 11))


class Card:
    """cardsim in `folder`: COM7 there is its pseudo-terminal, COM7.bridge its bridge."""

    def __init__(self, cardsim, folder):
        self.report = os.path.join(folder, "card-report.json")
        options = ["--start=blank"] + ["--%s-version=%s" % kv for kv in CARD_VERSIONS.items()]
        self.proc = subprocess.Popen([cardsim, "--dir=" + folder, "--port=COM7", "--report=" + self.report]
                                     + options, stdout=subprocess.PIPE)
        ready, _, _ = select.select([self.proc.stdout], [], [], 10)
        line = self.proc.stdout.readline().decode() if ready else ""
        if not line.startswith("READY "):
            self.proc.kill()
            raise RuntimeError("cardsim did not start: %r" % line)
        print("Simulated card (blank flash) on %s, linked as COM7 in %s" % (line[6:].strip(), folder))

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        self.proc.wait(timeout=10)
        with open(self.report, encoding="utf-8") as f:
            return json.load(f)


def read(folder, name):
    with open(os.path.join(folder, name), "rb") as f:
        return f.read()


def flash_image(micro_flash):
    """The image the microcontroller's flash holds: 0x000 to 0x3FF, then from 0x800."""
    start = micro_flash["usedStart"]
    flash = b"\xff" * start + bytes.fromhex(micro_flash["hex"])
    return flash[:0x400] + flash[0x800:]


def held(report, folder):
    """(component, what the card holds, bytes stored, file, bytes of the file)."""
    vxp = report["vxp"]
    files = dict(FIRMWARE)
    image = mot_data(os.path.join(folder, files["Micro"]))
    stored_micro = flash_image(report["microFlash"])
    return [
        ("Micro flash", ("%d bytes, from the boot ROM" % len(image)) if report["programmed"] else "not programmed",
         # The flash's erased bytes (0xFF) behind the image are not part of it.
         (stored_micro + b"\xff" * len(image))[:len(image)], files["Micro"], image),
        ("VXP device1", "%d bytes" % len(bytes.fromhex(vxp["flash1"]["hex"])),
         bytes.fromhex(vxp["flash1"]["hex"]), files["device1"], read(folder, files["device1"])),
        ("VXP device5", "%d bytes" % len(bytes.fromhex(vxp["flash5"]["hex"])),
         bytes.fromhex(vxp["flash5"]["hex"]), files["device5"], read(folder, files["device5"])),
        ("FPGA", "%d bytes, %s" % (len(report["fpga"]["bitstream"]) // 2,
                                   "complete" if report["fpga"]["complete"] else "incomplete"),
         bytes.fromhex(report["fpga"]["bitstream"]), files["FPGA"], read(folder, files["FPGA"])),
        ("EDID", "%d bytes, card answered %s" % (len(report["edid"]["edid"]) // 2, report["edid"]["result"] or "-"),
         bytes.fromhex(report["edid"]["edid"]), files["EDID"], read(folder, files["EDID"])),
    ]


def print_report(report, folder):
    print("\n\n==== What the simulated card now holds (%s)" % os.path.join(folder, "card-report.json"))
    print("Card runs: %s; commands received: %s" % (report["running"], ", ".join(
        c.strip() for c in report["commands"])))
    all_equal = True
    for name, state, stored, file_name, data in held(report, folder):
        equal = stored == data
        all_equal &= equal
        print("  %-12s %-32s %s %s" % (name, state, "equals" if equal else "DIFFERS FROM", file_name))
    print("Every stored image equals its file." if all_equal else "A stored image differs from its file.")
    return all_equal


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"), help="the Linux build directory")
    parser.add_argument("--dir", default=None,
                        help="scratch folder for the package: new, empty or an earlier demo's (emptied first)")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    folder = os.path.abspath(args.dir or os.path.join(args.build, "demo"))
    marker = os.path.join(folder, ".updater-demo")
    if os.path.isdir(folder) and os.listdir(folder) and not os.path.exists(marker):
        print("%s is not empty and holds no earlier demo: not touching it" % folder, file=sys.stderr)
        return 2
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    write(folder, ".updater-demo", b"")
    make_package(folder)
    print("Package written to %s:" % folder)
    for base, _, names in sorted(os.walk(folder)):
        for n in sorted(n for n in names if n != ".updater-demo"):
            p = os.path.join(base, n)
            print("  %-26s %7d bytes" % (os.path.relpath(p, folder), os.path.getsize(p)))

    card = Card(os.path.join(args.build, "cardsim"), folder)
    try:
        print("Running the updater there (about two minutes: the card's pauses are real).\n", flush=True)
        started = time.monotonic()
        status = subprocess.run([os.path.join(args.build, "updater")], cwd=folder,
                                stdin=subprocess.DEVNULL).returncode
        took = time.monotonic() - started
    finally:
        report = card.stop()
    print("\n\nThe updater exited with status %d after %.0f s." % (status, took))
    all_equal = print_report(report, folder)
    return status if all_equal else 1


if __name__ == "__main__":
    sys.exit(main())
