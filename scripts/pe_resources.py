"""Facts read from a Windows program's PE image (bytes in memory): its machine and
subsystem, its version resource, and what strip leaves of symbols and debug sections.
Reads only the headers and tables it needs; no Windows tool is involved.
"""
import struct


def machine_and_subsystem(exe):
    """(machine, subsystem) from the PE header."""
    pe = struct.unpack_from("<I", exe, 0x3C)[0]
    if exe[:2] != b"MZ" or exe[pe:pe + 4] != b"PE\0\0":
        return None, None
    machine = struct.unpack_from("<H", exe, pe + 4)[0]
    subsystem = struct.unpack_from("<H", exe, pe + 24 + 68)[0]
    return machine, subsystem


def unstamped(exe):
    """A PE image without the two header fields that strip rewrites each time it runs:
    the link time stamp and the checksum."""
    if len(exe) < 0x40:
        return exe
    pe = struct.unpack_from("<I", exe, 0x3C)[0]
    image = bytearray(exe)
    for at in (pe + 8, pe + 24 + 64):
        image[at:at + 4] = bytes(4)
    return bytes(image)


def debug_parts(exe):
    """A PE image's COFF symbols and debug sections (long section names, such as
    ".debug_info", are only kept through that symbol table's strings)."""
    pe = struct.unpack_from("<I", exe, 0x3C)[0]
    sections, _, symbols_at, symbols = struct.unpack_from("<HIII", exe, pe + 6)
    table = pe + 24 + struct.unpack_from("<H", exe, pe + 20)[0]
    names = [exe[table + 40 * i:table + 40 * i + 8].rstrip(b"\0").decode("latin-1") for i in range(sections)]
    return ([] if not symbols_at and not symbols else ["%d COFF symbols" % symbols]) + \
        [n for n in names if n.startswith("/") or n.startswith(".debug")]


RT_VERSION = 16
FIXED_SIGNATURE = 0xFEEF04BD


def resource_section(exe):
    """(the image, the file offset of its resource directory, a function from an RVA
    inside the resource section to its file offset), or None when it has none."""
    pe = struct.unpack_from("<I", exe, 0x3C)[0]
    sections = struct.unpack_from("<H", exe, pe + 6)[0]
    optional_size = struct.unpack_from("<H", exe, pe + 20)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", exe, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    count = struct.unpack_from("<I", exe, directories - 4)[0]
    if count <= 2:
        return None
    rva, size = struct.unpack_from("<II", exe, directories + 2 * 8)
    if not rva or not size:
        return None
    table = optional + optional_size
    for i in range(sections):
        _, vsize, va, raw_size, raw = struct.unpack_from("<8sIIII", exe, table + 40 * i)
        if va <= rva < va + max(vsize, raw_size):
            def at(r):
                return raw + (r - va)
            return exe, at(rva), at
    return None


def version_resource_bytes(exe):
    """The raw VS_VERSIONINFO of a PE image, or None when it has none."""
    found = resource_section(exe)
    if not found:
        return None
    image, base, at = found

    def entries(offset):
        named, ids = struct.unpack_from("<HH", image, offset + 12)
        for i in range(named + ids):
            name, data = struct.unpack_from("<II", image, offset + 16 + 8 * i)
            yield name, data

    def first_leaf(offset):
        for _, data in entries(offset):
            if data & 0x80000000:
                return first_leaf(base + (data & 0x7FFFFFFF))
            rva, size = struct.unpack_from("<II", image, base + data)
            return image[at(rva):at(rva) + size]
        return None

    for name, data in entries(base):
        if name == RT_VERSION and data & 0x80000000:
            return first_leaf(base + (data & 0x7FFFFFFF))
    return None


def parse_block(data, offset):
    """One version-information block: (key, value, children, end)."""
    length, value_length, kind = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    key_end = offset + 6
    limit = min(end, len(data))
    while key_end + 2 <= limit and data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[offset + 6:key_end].decode("utf-16-le")
    pos = (key_end + 2 + 3) & ~3
    size = value_length * 2 if kind == 1 else value_length
    value = data[pos:pos + size]
    pos = (pos + size + 3) & ~3
    children = []
    while pos + 6 <= end:
        child = parse_block(data, pos)
        children.append(child)
        if child[3] <= pos:
            break
        pos = (child[3] + 3) & ~3
    return key, value, children, end


def version_resource(exe):
    """{"FileVersion#": (a, b, c, d), "ProductVersion#": ..., and each string}, or None
    when the image has none or its tables run past its end."""
    try:
        raw = version_resource_bytes(exe)
        if not raw:
            return None
        key, fixed, children, _ = parse_block(raw, 0)
    except (struct.error, UnicodeDecodeError):
        return None
    if key != "VS_VERSION_INFO" or len(fixed) < 52:
        return None
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed, 0)
    if signature != FIXED_SIGNATURE:
        return None

    def quad(ms, ls):
        return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    info = {"FileVersion#": quad(file_ms, file_ls), "ProductVersion#": quad(product_ms, product_ls)}
    for child_key, _, tables, _ in children:
        if child_key != "StringFileInfo":
            continue
        for _, _, strings, _ in tables:
            for name, value, _, _ in strings:
                info[name] = value.decode("utf-16-le").rstrip("\0")
    return info
