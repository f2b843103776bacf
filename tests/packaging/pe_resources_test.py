#!/usr/bin/env python3
"""scripts/pe_resources.py against small PE images written here from the format's
layout (no Windows build needed): the version resource read back, the images that have
none, and the header fields and debug parts that the package check relies on."""
import os
import struct
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import pe_resources  # noqa: E402

SECTION_VA = 0x1000
SECTION_RAW = 0x400
E_LFANEW = 0x80


def pad4(data):
    return data + bytes(-len(data) % 4)


def block(key, value=b"", text=False, children=()):
    """A version-information block: length, value length (in words for text), type, key."""
    head_key = pad4(struct.pack("<HHH", 0, 0, 0) + (key + "\0").encode("utf-16-le"))
    body = pad4(head_key + value) + b"".join(pad4(c) for c in children)
    value_length = len(value) // 2 if text else len(value)
    return struct.pack("<HHH", len(body), value_length, 1 if text else 0) + body[6:]


def string(name, value):
    return block(name, (value + "\0").encode("utf-16-le"), text=True)


def version_info(file_version, product_version, strings, signature=0xFEEF04BD):
    def ms_ls(v):
        return (v[0] << 16) | v[1], (v[2] << 16) | v[3]
    fixed = struct.pack("<13I", signature, 0x10000, *ms_ls(file_version), *ms_ls(product_version),
                        0x3F, 0, 0x40004, 1, 0, 0, 0)
    table = block("040904b0", text=True, children=[string(k, v) for k, v in strings])
    return block("VS_VERSION_INFO", fixed, children=[block("StringFileInfo", text=True, children=[table])])


def resource_tree(type_id, leaf):
    """A resource directory: type -> name 1 -> language 0x409 -> `leaf`, laid out from the
    section's start (offsets within the section, the data's by RVA)."""
    def directory(entry_id, target):
        return struct.pack("<IIHHHH", 0, 0, 0, 0, 0, 1) + struct.pack("<II", entry_id, target)
    # Three directories of 24 bytes each, then the data entry, then the data.
    data_entry_at, data_at = 72, 88
    tree = directory(type_id, 0x80000000 | 24) + directory(1, 0x80000000 | 48) + directory(0x409, data_entry_at)
    tree += struct.pack("<IIII", SECTION_VA + data_at, len(leaf), 0, 0)
    return tree + leaf


def pe_image(resources=None, pe32_plus=True, machine=0x8664, subsystem=3, stamp=0x5F000000, checksum=0x1234,
             symbols=0, section_names=(b".text",)):
    """A PE image whose last section (".rsrc" when `resources` is given) holds `resources`."""
    names = list(section_names) + ([b".rsrc"] if resources is not None else [])
    optional_size = 240 if pe32_plus else 224
    optional = bytearray(optional_size)
    struct.pack_into("<H", optional, 0, 0x20B if pe32_plus else 0x10B)
    struct.pack_into("<I", optional, 64, checksum)
    struct.pack_into("<H", optional, 68, subsystem)
    directories = 112 if pe32_plus else 96
    struct.pack_into("<I", optional, directories - 4, 16)
    if resources is not None:
        struct.pack_into("<II", optional, directories + 16, SECTION_VA, len(resources))
    coff = struct.pack("<HHIIIHH", machine, len(names), stamp, 0x300 if symbols else 0, symbols, optional_size, 0x22)
    table = b""
    for i, name in enumerate(names):
        rsrc = resources is not None and i == len(names) - 1
        size = len(resources) if rsrc else 0x10
        va, raw = (SECTION_VA, SECTION_RAW) if rsrc else (0x2000 + 0x1000 * i, 0x300 + 0x10 * i)
        table += struct.pack("<8sIIIIIIHHI", name, size, va, size, raw, 0, 0, 0, 0, 0)
    image = bytearray(SECTION_RAW)
    image[0:2] = b"MZ"
    struct.pack_into("<I", image, 0x3C, E_LFANEW)
    headers = b"PE\0\0" + coff + bytes(optional) + table
    image[E_LFANEW:E_LFANEW + len(headers)] = headers
    return bytes(image) + (resources or b"")


STRINGS = [("FileDescription", "Firmware updater"), ("FileVersion", "1.4.2"), ("ProductName", "Updater"),
           ("OriginalFilename", "Updater.exe")]
GOOD_INFO = {"FileVersion#": (1, 4, 2, 0), "ProductVersion#": (1, 4, 0, 7), "FileDescription": "Firmware updater",
             "FileVersion": "1.4.2", "ProductName": "Updater", "OriginalFilename": "Updater.exe"}


def good_resources(**kw):
    return resource_tree(16, version_info((1, 4, 2, 0), (1, 4, 0, 7), STRINGS, **kw))


class VersionResource(unittest.TestCase):
    def test_cases(self):
        good = pe_image(good_resources())
        cases = [
            # (name, image, what the reader returns)
            ("PE32+", good, GOOD_INFO),
            ("PE32", pe_image(good_resources(), pe32_plus=False), GOOD_INFO),
            ("no resource directory", pe_image(), None),
            ("resources but no version (an icon only)", pe_image(resource_tree(3, bytes(40))), None),
            ("fixed part without its signature", pe_image(good_resources(signature=0xFEEF04BC)), None),
            ("image cut inside the version block", good[:SECTION_RAW + 120], None),
            ("image cut inside the headers", good[:E_LFANEW + 30], None),
        ]
        for name, image, want in cases:
            with self.subTest(name):
                self.assertEqual(want, pe_resources.version_resource(image))

    def test_blocks_other_than_the_strings_are_skipped(self):
        var = block("VarFileInfo", children=[block("Translation", struct.pack("<HH", 0x409, 1200))])
        raw = block("VS_VERSION_INFO", struct.pack("<13I", 0xFEEF04BD, 0x10000, 2 << 16, 0, 2 << 16, 0,
                                                   0, 0, 0, 0, 0, 0, 0), children=[var])
        info = pe_resources.version_resource(pe_image(resource_tree(16, raw)))
        self.assertEqual({"FileVersion#": (2, 0, 0, 0), "ProductVersion#": (2, 0, 0, 0)}, info)


class Headers(unittest.TestCase):
    def test_machine_and_subsystem(self):
        cases = [
            ("x86-64 console", pe_image(), (0x8664, 3)),
            ("x86 windowed", pe_image(machine=0x14C, subsystem=2), (0x14C, 2)),
            ("no PE signature", pe_image().replace(b"PE\0\0", b"NE\0\0", 1), (None, None)),
        ]
        for name, image, want in cases:
            with self.subTest(name):
                self.assertEqual(want, pe_resources.machine_and_subsystem(image))

    def test_unstamped_ignores_only_the_stamp_and_the_checksum(self):
        one = pe_image(good_resources(), stamp=1, checksum=2)
        self.assertEqual(pe_resources.unstamped(one), pe_resources.unstamped(pe_image(good_resources())))
        self.assertNotEqual(pe_resources.unstamped(one), pe_resources.unstamped(pe_image(good_resources(),
                                                                                        subsystem=2)))
        self.assertEqual(b"MZ", pe_resources.unstamped(b"MZ"))

    def test_debug_parts(self):
        cases = [
            ("stripped", pe_image(), []),
            ("COFF symbols", pe_image(symbols=12), ["12 COFF symbols"]),
            ("a debug section", pe_image(section_names=(b".text", b".debug_l")), [".debug_l"]),
            ("a long section name", pe_image(section_names=(b".text", b"/4")), ["/4"]),
        ]
        for name, image, want in cases:
            with self.subTest(name):
                self.assertEqual(want, pe_resources.debug_parts(image))


if __name__ == "__main__":
    unittest.main()
