#!/usr/bin/python3
"""Checks the structure of a 16-bit SQLGATE library (an NE module) from its
file: module and segment flags, the exports at their ordinals and the
resident names, the imports (only KERNEL, USER and ODBC, only by ordinal),
the catalogue resources and their 512-byte padding, and the version record.

Usage: ne_check.py MODULE [--catalogue RCFILE]

With --catalogue, every DLL_HEADER resource must hold exactly the bytes that
the resource script gives it (resources/sqlgate_catalogue.rc, which the
32-bit library's resources include too), so both libraries carry one
catalogue. Prints one line per problem and exits 1
when there is any, 0 when the module passes.
"""
import re
import struct
import sys

LIBRARY = 0x8000
SINGLE_DATA = 0x0001
MULTIPLE_DATA = 0x0002
SEGMENT_DATA = 0x0001
RELOCATIONS = 0x0100
INTEGER_ID = 0x8000
VERSION_TYPE = 0x8010
CATALOGUE_TYPE = "DLL_HEADER"

EXPORTS = {"WEP": 1, "ODBCOPEN": 3, "ODBCCLOSE": 4, "ODBCEXECUTE": 5}
IMPORT_MODULES = {"KERNEL", "USER", "ODBC"}
NAME_LIST = ["ODBCOpen", "ODBCExecute", "ODBCClose"]
# Result letter, argument letters and the first line of each help text.
ENTRIES = {
    "ODBCOPEN": ("W", "WSSSS", "ODBCHandle := ODBCOpen(WindowHandle, ErrorVar, Database, User, Password)"),
    "ODBCEXECUTE": ("S", "WS", "data := ODBCExecute(ODBCHandle, SQLString)"),
    "ODBCCLOSE": ("V", "W", "ODBCClose(ODBCHandle)"),
}
VERSION = (1, 0, 4, 0)
VERSION_STRINGS = {
    "FileVersion": "1.0.4",
    "ProductVersion": "1.0.4",
    "FileDescription": "Provides ODBC capabilities for the lesson host.",
}


class NeError(Exception):
    pass


class NeModule:
    """The tables of an NE file, read with every offset checked."""

    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ" or len(data) < 0x40:
            raise NeError("no MZ header")
        self.header = self.dword(0x3C)
        if data[self.header:self.header + 2] != b"NE":
            raise NeError("no NE header")
        h = self.header
        self.entry_table = h + self.word(h + 0x04)
        self.entry_length = self.word(h + 0x06)
        self.flags = self.word(h + 0x0C)
        self.auto_data = self.word(h + 0x0E)
        self.heap = self.word(h + 0x10)
        segment_count = self.word(h + 0x1C)
        module_count = self.word(h + 0x1E)
        non_resident_size = self.word(h + 0x20)
        segment_table = h + self.word(h + 0x22)
        self.resource_table = h + self.word(h + 0x24)
        resident = h + self.word(h + 0x26)
        module_table = h + self.word(h + 0x28)
        self.imported_names = h + self.word(h + 0x2A)
        non_resident = self.dword(h + 0x2C)
        self.segment_shift = self.word(h + 0x32)

        self.segments = []
        for i in range(segment_count):
            at = segment_table + 8 * i
            sector, length, flags, _ = struct.unpack_from("<4H", data, at)
            self.segments.append({"offset": sector << self.segment_shift, "length": length or 0x10000,
                                  "flags": flags, "relocations": []})
        for segment in self.segments:
            if segment["flags"] & RELOCATIONS and segment["offset"]:
                at = segment["offset"] + segment["length"]
                count = self.word(at)
                for i in range(count):
                    source, kind, offset, first, second = struct.unpack_from("<BBHHH", data, at + 2 + 8 * i)
                    segment["relocations"].append((source, kind, offset, first, second))
        self.modules = [self.counted(self.imported_names + self.word(module_table + 2 * i))
                        for i in range(module_count)]
        self.resident = self.names(resident, module_table)
        self.non_resident = self.names(non_resident, non_resident + non_resident_size) if non_resident_size else []
        self.entries = self.read_entries()
        self.resource_shift, self.resources = self.read_resources()

    def word(self, at):
        if at + 2 > len(self.data):
            raise NeError("a table at %#x lies outside the file" % at)
        return struct.unpack_from("<H", self.data, at)[0]

    def dword(self, at):
        if at + 4 > len(self.data):
            raise NeError("a table at %#x lies outside the file" % at)
        return struct.unpack_from("<I", self.data, at)[0]

    def counted(self, at):
        if at >= len(self.data) or at + 1 + self.data[at] > len(self.data):
            raise NeError("a name at %#x lies outside the file" % at)
        return self.data[at + 1:at + 1 + self.data[at]].decode("latin-1")

    def names(self, at, limit):
        names = []
        while at < limit:
            name = self.counted(at)
            if not name:
                return names
            names.append((name, self.word(at + 1 + len(name))))
            at += 3 + len(name)
        raise NeError("a names table has no end")

    def read_entries(self):
        entries = {}
        at, end, ordinal = self.entry_table, self.entry_table + self.entry_length, 1
        while at < end:
            count, kind = self.data[at], self.data[at + 1] if at + 1 < len(self.data) else 0
            if count == 0:
                break
            at += 2
            for _ in range(count if kind else 0):
                if kind == 0xFF:
                    flags, magic, segment, offset = struct.unpack_from("<BHBH", self.data, at)
                    if magic != 0x3FCD:
                        raise NeError("movable entry %d lacks INT 3Fh" % ordinal)
                    at += 6
                else:
                    flags, offset = struct.unpack_from("<BH", self.data, at)
                    segment = kind
                    at += 3
                entries[ordinal] = {"flags": flags, "segment": segment, "offset": offset}
                ordinal += 1
            if not kind:
                ordinal += count
        return entries

    def read_resources(self):
        table = self.resource_table
        shift = self.word(table)
        resources = []
        at = table + 2
        for _ in range(len(self.data) // 8):
            type_id = self.word(at)
            if type_id == 0:
                return shift, resources
            count = self.word(at + 2)
            kind = type_id if type_id & INTEGER_ID else self.counted(table + type_id)
            at += 8
            for _ in range(count):
                offset, length, _, name_id = struct.unpack_from("<4H", self.data, at)
                name = name_id if name_id & INTEGER_ID else self.counted(table + name_id)
                start, size = offset << shift, length << shift
                if start + size > len(self.data):
                    raise NeError("resource %s lies outside the file" % name)
                resources.append({"type": kind, "name": name, "offset": start,
                                  "bytes": self.data[start:start + size]})
                at += 12
        raise NeError("the resource table has no end")

    def resource(self, kind, name):
        for r in self.resources:
            same_kind = r["type"] == kind or (isinstance(kind, str) and isinstance(r["type"], str)
                                              and r["type"].upper() == kind)
            same_name = r["name"] == name or (isinstance(name, str) and isinstance(r["name"], str)
                                              and r["name"].upper() == name)
            if same_kind and same_name:
                return r
        return None


def rc_catalogue(path):
    """The bytes of every DLL_HEADER resource of a resource script, by name."""
    text = open(path, encoding="latin-1").read()
    escapes = {"0": "\0", "r": "\r", "n": "\n", "t": "\t", '"': '"', "\\": "\\"}
    found = {}
    for m in re.finditer(r"^(\w+)\s+DLL_HEADER\s*\nBEGIN\n(.*?)^END", text, re.S | re.M):
        body = re.sub(r"^\s*//.*$", "", m.group(2), flags=re.M)
        literals = re.findall(r'"((?:[^"\\]|\\.)*)"', body)
        value = "".join(re.sub(r"\\(.)", lambda e: escapes[e.group(1)], literal) for literal in literals)
        name = m.group(1)
        found[0x8000 | int(name) if name.isdigit() else name.upper()] = value.encode("latin-1")
    return found


def check_catalogue(module, problems, expected_bytes):
    if module.resource_shift != 9:
        problems.append("resource alignment is %d bytes, not 512" % (1 << module.resource_shift))
    names = [0x8001] + [name.upper() for name in NAME_LIST]
    for name in names:
        r = module.resource(CATALOGUE_TYPE, name)
        label = "DLL_HEADER %s" % (name if isinstance(name, str) else "#%d" % (name & 0x7FFF))
        if r is None:
            problems.append("%s is missing" % label)
            continue
        data = r["bytes"]
        if r["offset"] % 512 or len(data) % 512 or not data:
            problems.append("%s is not padded to a multiple of 512 bytes" % label)
        if expected_bytes is not None and data != expected_bytes.get(name):
            problems.append("%s differs from the resource script" % label)
        if name == 0x8001:
            end = data.find(b"\0\0")
            listed = data[:end].decode("latin-1").split("\0") if end >= 0 else []
            if listed != NAME_LIST:
                problems.append("the name list is %r, not %r" % (listed, NAME_LIST))
            content_end = end + 2
        else:
            fields = data.split(b"\0", 4)
            result, arguments, usage = ENTRIES[name]
            if len(fields) < 5 or fields[0] or fields[1].decode("latin-1") != result \
                    or fields[2].decode("latin-1") != arguments:
                problems.append("%s does not have the letters %s and %s" % (label, result, arguments))
                continue
            if not fields[3].decode("latin-1").startswith(usage + "\r\n\r\n"):
                problems.append("%s does not start its help text with %r" % (label, usage))
            content_end = len(data) - len(fields[4])
        if data[content_end:].strip(b"\0"):
            problems.append("%s has bytes other than NUL in its padding" % label)


def version_nodes(data, at, end):
    """The children (key, value bytes, node start, node end) of a 16-bit version node."""
    nodes = []
    for _ in range(64):
        if at + 4 > end:
            break
        length, value_length = struct.unpack_from("<HH", data, at)
        if length < 4 or at + length > end:
            break
        key_end = data.index(b"\0", at + 4)
        key = data[at + 4:key_end].decode("latin-1")
        value_at = (key_end + 1 + 3) & ~3
        nodes.append((key, data[value_at:value_at + value_length], value_at + value_length, at + length))
        at = (at + length + 3) & ~3
    return nodes


def check_version(module, problems):
    r = module.resource(VERSION_TYPE, 0x8001)
    if r is None:
        problems.append("no version record (type 16, id 1)")
        return
    data = r["bytes"]
    try:
        root = version_nodes(data, 0, len(data))[0]
        key, fixed, children_at, root_end = root
        if key != "VS_VERSION_INFO" or len(fixed) < 52 or struct.unpack_from("<I", fixed)[0] != 0xFEEF04BD:
            raise ValueError("no fixed file information")
        ms, ls, product_ms, product_ls = struct.unpack_from("<4I", fixed, 8)
        for what, high, low in (("file", ms, ls), ("product", product_ms, product_ls)):
            version = (high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF)
            if version != VERSION:
                problems.append("%s version is %s, not %s" % (what, ".".join(map(str, version)),
                                                           ".".join(map(str, VERSION))))
        strings = {}
        for info in version_nodes(data, (children_at + 3) & ~3, root_end):
            if info[0] != "StringFileInfo":
                continue
            for table in version_nodes(data, (info[2] + 3) & ~3, info[3]):
                for entry in version_nodes(data, (table[2] + 3) & ~3, table[3]):
                    strings[entry[0]] = entry[1].rstrip(b"\0").decode("latin-1")
        for name, value in VERSION_STRINGS.items():
            if strings.get(name) != value:
                problems.append("version string %s is %r, not %r" % (name, strings.get(name), value))
    except (ValueError, IndexError, struct.error) as error:
        problems.append("the version record cannot be read: %s" % error)


def check_exports(module, problems, exports):
    """Adds a problem for each (name, ordinal) of exports that the module's
    resident names do not give that ordinal, or whose ordinal has no
    exported entry into a code segment."""
    resident = dict(module.resident[1:])
    for name, ordinal in exports:
        if resident.get(name) != ordinal:
            problems.append("%s is exported at ordinal %s, not %d" % (name, resident.get(name), ordinal))
        entry = module.entries.get(ordinal)
        if entry is None or not entry["flags"] & 1:
            problems.append("ordinal %d has no exported entry" % ordinal)
        elif not 1 <= entry["segment"] <= len(module.segments) or \
                module.segments[entry["segment"] - 1]["flags"] & SEGMENT_DATA:
            problems.append("ordinal %d does not lead into a code segment" % ordinal)


def check(data, expected_bytes=None):
    """The problems of the module, one message each; empty when it passes."""
    problems = []
    try:
        module = NeModule(data)
    except (NeError, struct.error, IndexError) as error:
        return ["not a readable NE module: %s" % error]
    if not module.flags & LIBRARY:
        problems.append("module flags %#06x lack the library flag" % module.flags)
    if module.flags & 0x0003 != SINGLE_DATA:
        problems.append("module flags %#06x do not name one shared data segment" % module.flags)
    if not 1 <= module.auto_data <= len(module.segments) or \
            not module.segments[module.auto_data - 1]["flags"] & SEGMENT_DATA:
        problems.append("the automatic data segment %d is not a data segment" % module.auto_data)
    if module.heap != 8192:
        problems.append("local heap is %d bytes, not 8192" % module.heap)
    if not any(not s["flags"] & SEGMENT_DATA for s in module.segments):
        problems.append("no code segment")

    resident = dict(module.resident[1:])
    if not module.resident or module.resident[0][0] != "SQLGATE":
        problems.append("module name is %r, not SQLGATE" % (module.resident[0][0] if module.resident else None))
    check_exports(module, problems, EXPORTS.items())
    extra = sorted(set(resident) - set(EXPORTS))
    if extra:
        problems.append("unexpected resident names: %s" % ", ".join(extra))

    for name in module.modules:
        if name.upper() not in IMPORT_MODULES:
            problems.append("imports from module %s" % name)
    for number, segment in enumerate(module.segments, 1):
        for source, kind, offset, first, second in segment["relocations"]:
            if kind & 3 == 2:
                problems.append("segment %d imports by name at offset %#x" % (number, offset))
            elif kind & 3 == 1 and not 1 <= first <= len(module.modules):
                problems.append("segment %d imports from module index %d" % (number, first))

    check_catalogue(module, problems, expected_bytes)
    check_version(module, problems)
    return problems


def main(argv):
    if len(argv) not in (2, 4) or (len(argv) == 4 and argv[2] != "--catalogue"):
        sys.stderr.write(__doc__)
        return 2
    data = open(argv[1], "rb").read()
    problems = check(data, rc_catalogue(argv[3]) if len(argv) == 4 else None)
    for problem in problems:
        print("%s: %s" % (argv[1], problem))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
