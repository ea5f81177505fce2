#!/usr/bin/python3
"""ODBC.DLL's structure, read from its file: a library with one shared data
segment, module name ODBC, every function of the table
(odbc16/driver_manager/functions.inc) exported at its ordinal under its name
in upper case (the 16-bit GetProcAddress looks names up in upper case), WEP
exported, and nothing imported but KERNEL's generic thunks (and LocalInit),
all by ordinal. Then every ODBC ordinal that SQLGATE.UCD imports must be
one that ODBC.DLL exports.

The check itself is shown first on faulty copies of ODBC.DLL, one fault at
a time (the table FAULTS), so that a check that stopped seeing a fault
fails here.

Usage: odbc_dll_structure_test.py ODBC.DLL FUNCTIONS.INC [SQLGATE.UCD]
"""
import os
import re
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import ne_check  # noqa: E402

# The 16-bit driver manager's ordinals (the same as ODBC32.DLL's) of the
# functions that the table may list; a table line at another ordinal, or
# of a function not here, is a fault of the table.
STANDARD_ORDINALS = {
    "SQLAllocConnect": 1, "SQLAllocEnv": 2, "SQLAllocStmt": 3, "SQLBindCol": 4, "SQLCancel": 5,
    "SQLColAttributes": 6, "SQLConnect": 7, "SQLDescribeCol": 8, "SQLDisconnect": 9, "SQLError": 10,
    "SQLExecDirect": 11, "SQLExecute": 12, "SQLFetch": 13, "SQLFreeConnect": 14, "SQLFreeEnv": 15,
    "SQLFreeStmt": 16, "SQLGetCursorName": 17, "SQLNumResultCols": 18, "SQLPrepare": 19, "SQLRowCount": 20,
    "SQLSetCursorName": 21, "SQLTransact": 23, "SQLGetData": 43, "SQLGetInfo": 45, "SQLSetStmtOption": 51,
    "SQLExtendedFetch": 59, "SQLMoreResults": 61,
}

# KERNEL ordinals ODBC.DLL may import: LocalInit (the glue's library entry),
# LoadLibraryEx32W, FreeLibrary32W, GetProcAddress32W, CallProc32W.
KERNEL_ORDINALS = {4, 513, 514, 515, 517}


def table_functions(path):
    """(name, ordinal) of every line of the function table."""
    functions = []
    with open(path, encoding="ascii") as table:
        for line in table:
            match = re.match(r"\s*ODBC_FUNCTION\s+(SQL\w+),\s*(\d+)", line)
            if match:
                functions.append((match.group(1), int(match.group(2))))
    return functions


def imported_ordinals(module, wanted):
    """The ordinals a module imports from the module named wanted."""
    ordinals = set()
    for segment in module.segments:
        for _source, kind, _offset, first, second in segment["relocations"]:
            if kind & 3 == 1 and 1 <= first <= len(module.modules) and module.modules[first - 1] == wanted:
                ordinals.add(second)
    return ordinals


def check(data, functions):
    """The problems of ODBC.DLL's file, one message each."""
    try:
        module = ne_check.NeModule(data)
    except (ne_check.NeError, struct.error, IndexError) as error:
        return ["not a readable NE module: %s" % error]
    problems = []
    if module.flags & (ne_check.LIBRARY | 0x0003) != ne_check.LIBRARY | ne_check.SINGLE_DATA:
        problems.append("module flags %#06x are not a library's with one shared data segment" % module.flags)
    if not module.resident or module.resident[0][0] != "ODBC":
        problems.append("module name is %r, not ODBC" % (module.resident[0][0] if module.resident else None))
    resident = dict(module.resident[1:])
    expected = {name.upper(): ordinal for name, ordinal in functions}
    ne_check.check_exports(module, problems, sorted(expected.items(), key=lambda item: item[1]))
    if "WEP" not in resident or not module.entries.get(resident["WEP"], {}).get("flags", 0) & 1:
        problems.append("WEP is not exported")
    extra = sorted(set(resident) - set(expected) - {"WEP"})
    if extra:
        problems.append("unexpected resident names: %s" % ", ".join(extra))
    if module.modules != ["KERNEL"]:
        problems.append("imports from modules %s, not KERNEL alone" % ", ".join(module.modules))
    for number, segment in enumerate(module.segments, 1):
        for _source, kind, offset, _first, _second in segment["relocations"]:
            if kind & 3 == 2:
                problems.append("segment %d imports by name at offset %#x" % (number, offset))
    unexpected = sorted(imported_ordinals(module, "KERNEL") - KERNEL_ORDINALS)
    if unexpected:
        problems.append("imports KERNEL ordinals %s" % ", ".join(map(str, unexpected)))
    return problems


def resident_table(data):
    """File offset and end of the resident names table."""
    header = struct.unpack_from("<I", data, 0x3C)[0]
    return header + struct.unpack_from("<H", data, header + 0x26)[0], header + struct.unpack_from(
        "<H", data, header + 0x28)[0]


def rename_export(data, old, new):
    """A copy whose resident name old reads new (same length)."""
    start, end = resident_table(data)
    at = data.index(bytes([len(old)]) + old.encode(), start, end)
    return data[:at + 1] + new.encode() + data[at + 1 + len(new):]


def move_export(data, name, ordinal):
    """A copy whose resident name gives another ordinal."""
    start, end = resident_table(data)
    at = data.index(bytes([len(name)]) + name.encode(), start, end) + 1 + len(name)
    return data[:at] + struct.pack("<H", ordinal) + data[at + 2:]


def set_flags(data, flags):
    header = struct.unpack_from("<I", data, 0x3C)[0]
    return data[:header + 0x0C] + struct.pack("<H", flags) + data[header + 0x0E:]


# Name, the fault made in a copy of ODBC.DLL, a part of the expected message.
FAULTS = [
    ("an export under a mixed-case name", lambda d: rename_export(d, "SQLFETCH", "SQLFetch"),
     "SQLFETCH is exported at ordinal None"),
    ("an export at a wrong ordinal", lambda d: move_export(d, "SQLGETDATA", 44),
     "SQLGETDATA is exported at ordinal 44, not 43"),
    ("the set fetch at a wrong ordinal", lambda d: move_export(d, "SQLEXTENDEDFETCH", 60),
     "SQLEXTENDEDFETCH is exported at ordinal 60, not 59"),
    ("a program's flags", lambda d: set_flags(d, 0x0302), "are not a library's"),
    ("not an NE file", lambda d: b"MZ" + bytes(62), "not a readable NE module"),
]


def main(argv):
    if len(argv) not in (3, 4):
        sys.stderr.write(__doc__)
        return 2
    data = open(argv[1], "rb").read()
    functions = table_functions(argv[2])
    failures = 0
    if len(functions) < 15:
        print("FAILED: the function table lists %d functions" % len(functions))
        failures += 1
    wrong = ["%s at %d, not %s" % (name, ordinal, STANDARD_ORDINALS.get(name))
             for name, ordinal in functions if STANDARD_ORDINALS.get(name) != ordinal]
    if wrong:
        print("FAILED: the function table lists %s" % "; ".join(wrong))
        failures += 1
    else:
        print("ok: every function of the table at its standard ordinal")
    for name, fault, message in FAULTS:
        problems = check(fault(data), functions)
        if any(message in problem for problem in problems):
            print("ok: the check sees %s" % name)
        else:
            print("FAILED: the check misses %s (it said: %s)" % (name, problems))
            failures += 1
    problems = check(data, functions)
    for problem in problems:
        print("FAILED: ODBC.DLL: %s" % problem)
    failures += len(problems)
    if not problems:
        print("ok: ODBC.DLL's flags, name, exports and imports")
    if len(argv) == 4:
        if not os.path.exists(argv[3]):
            print("FAILED: %s is not built" % argv[3])
            failures += 1
        else:
            sqlgate = ne_check.NeModule(open(argv[3], "rb").read())
            exported = {ordinal for _name, ordinal in functions}
            missing = sorted(imported_ordinals(sqlgate, "ODBC") - exported)
            if missing:
                print("FAILED: SQLGATE.UCD imports ODBC ordinals that ODBC.DLL lacks: %s"
                      % ", ".join(map(str, missing)))
                failures += 1
            else:
                print("ok: ODBC.DLL exports every ODBC ordinal that SQLGATE.UCD imports")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
