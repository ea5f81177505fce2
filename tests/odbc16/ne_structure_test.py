#!/usr/bin/python3
"""The structure check of 16-bit libraries and lessonhost's catalogue reader
for NE modules, on a small NE library assembled here (fixtures/ne_library.asm)
in one good form and in forms that each break one rule; and, when the build
made it, on SQLGATE.UCD itself.

Usage: ne_structure_test.py BUILD_DIR SOURCE_DIR native|windows [SQLGATE.UCD]
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import check_report  # noqa: E402
from check_report import report  # noqa: E402
import ne_check  # noqa: E402

build, source, kind = (os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3])
sqlgate16 = sys.argv[4] if len(sys.argv) > 4 else None
bin_dir = os.path.join(build, "bin")
fixture = os.path.join(source, "tests", "odbc16", "fixtures", "ne_library.asm")

GOOD_CATALOGUE = """ODBCOpen W WSSSS
    ODBCHandle := ODBCOpen(WindowHandle, ErrorVar, Database, User, Password)

    Opens an ODBC database.

ODBCExecute S WS
    data := ODBCExecute(ODBCHandle, SQLString)

    Sends an SQL command.

ODBCClose V W
    ODBCClose(ODBCHandle)

    Closes an ODBC database.
"""

# The forms of the fixture: nasm symbol, the structure check's message (None:
# it passes), and what lessonhost catalogue gives (status, a part of its
# error message). lessonhost reads the catalogue only: flags, ordinals, the
# import tables and the version are not its business, and it ignores the
# bytes behind the name list's end as the lesson host does.
FORMS = [
    (None, None, 0, None),
    ("FAULT_NOT_LIBRARY", "lack the library flag", 0, None),
    ("FAULT_MULTIPLE_DATA", "do not name one shared data segment", 0, None),
    ("FAULT_EXECUTE_ORDINAL", "ODBCEXECUTE is exported at ordinal 6, not 5", 0, None),
    ("FAULT_RESOURCE_SHIFT", "resource alignment is 16 bytes, not 512", 0, None),
    ("FAULT_FOREIGN_MODULE", "imports from module GDI", 0, None),
    ("FAULT_IMPORT_BY_NAME", "segment 1 imports by name", 0, None),
    ("FAULT_PADDING", "DLL_HEADER #1 has bytes other than NUL in its padding", 0, None),
    ("FAULT_ENTRY_LETTERS", "DLL_HEADER ODBCEXECUTE does not have the letters S and WS", 1,
     'the catalogue entry ODBCEXECUTE has argument letters "WX"'),
    ("FAULT_VERSION", "version string FileVersion is '1.0.3', not '1.0.4'", 0, None),
]

# Damaged copies of the good fixture, for lessonhost's reader: a change of
# the bytes (old, new, count) or a cut at a length, and a part of the error.
DAMAGES = [
    # Identifier 1 names the name list and the version record.
    ("the name list's identifier changed", (b"\x30\x00\x01\x80", b"\x30\x00\x02\x80", 2), None,
     "no DLL_HEADER name list (resource 1)"),
    ("an entry renamed", (b"\x0bODBCEXECUTE\x09ODBCCLOSE", b"\x0bODBCEXECUTX\x09ODBCCLOSE", 1), None,
     "lists ODBCExecute but has no entry ODBCEXECUTE"),
    ("an export missing", (b"\x09ODBCCLOSE\x04", b"\x09ODBCCLOSX\x04", 1), None,
     "lists ODBCClose but the library does not export it"),
    ("an export at an ordinal without an entry", (b"\x08ODBCOPEN\x03\x00", b"\x08ODBCOPEN\x09\x00", 1), None,
     "names ordinal 9, which the entry table does not define"),
    ("cut in the NE header", None, 0x60, "the NE header is cut short"),
    ("cut in the resource table", None, 0xD0, "a resource type name lies outside the file"),
    ("cut before the resources' data", None, 0x800, "lies outside the file"),
]


def lessonhost(*args):
    if kind == "windows":
        argv = [os.path.join(build, "wine-env"), "wine", os.path.join(bin_dir, "lessonhost.exe"), *args]
    else:
        argv = [os.path.join(bin_dir, "lessonhost"), *args]
    # Files, not pipes: a helper process that Wine starts would hold a pipe open.
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        status = subprocess.run(argv, stdout=out, stderr=err, timeout=120).returncode
        out.seek(0)
        err.seek(0)
        return status, out.read().decode("latin-1").replace("\r\n", "\n"), err.read().decode("latin-1")


def assemble(work, symbol):
    path = os.path.join(work, (symbol or "good").lower() + ".ucd")
    argv = ["nasm", "-f", "bin", "-o", path, fixture] + (["-D" + symbol] if symbol else [])
    subprocess.run(argv, check=True, timeout=60)
    return path


def check_forms(work):
    for symbol, message, status, error in FORMS:
        name = symbol or "the good form"
        path = assemble(work, symbol)
        problems = ne_check.check(open(path, "rb").read())
        if message is None:
            report(problems == [], "structure check passes " + name, "\n".join(problems))
        else:
            report(any(message in p for p in problems), "structure check finds " + name, "\n".join(problems))
        got_status, out, err = lessonhost("catalogue", path)
        if status == 0:
            report(got_status == 0 and out == GOOD_CATALOGUE, "lessonhost catalogue reads " + name,
                   "status %d\n%s%s" % (got_status, out, err))
        else:
            report(got_status == status and error in err and out == "", "lessonhost catalogue refuses " + name,
                   "status %d\n%s%s" % (got_status, out, err))


def check_damages(work):
    good = open(assemble(work, None), "rb").read()
    for name, change, cut, error in DAMAGES:
        data = good
        if change:
            old, new, count = change
            if data.count(old) != count:
                report(False, "damage " + name, "the fixture holds %r %d times" % (old, data.count(old)))
                continue
            data = data.replace(old, new)
        if cut:
            data = data[:cut]
        path = os.path.join(work, "damaged.ucd")
        with open(path, "wb") as out_file:
            out_file.write(data)
        status, out, err = lessonhost("catalogue", path)
        report(status == 1 and error in err and out == "", "lessonhost catalogue refuses a file with " + name,
               "status %d\n%s%s" % (status, out, err))
        if cut:
            problems = ne_check.check(data)
            report(problems != [], "structure check refuses a file with " + name, "passed")
    # A 16-bit library is read, not called: call says so instead of a load error.
    path = assemble(work, None)
    status, out, err = lessonhost("call", path, "ODBCClose", "1")
    report(status == 1 and "is a 16-bit library: lessonhost reads its catalogue but cannot call it" in err,
           "lessonhost call refuses a 16-bit library with a clear message", "status %d\n%s%s" % (status, out, err))


def check_sqlgate16():
    rc = os.path.join(source, "resources", "sqlgate_catalogue.rc")
    problems = ne_check.check(open(sqlgate16, "rb").read(), ne_check.rc_catalogue(rc))
    report(problems == [], "SQLGATE.UCD passes the structure check", "\n".join(problems))
    status16, out16, err16 = lessonhost("catalogue", sqlgate16)
    status32, out32, err32 = lessonhost("catalogue", os.path.join(bin_dir, "SQLGATE.U32"))
    report(status16 == 0 and status32 == 0 and out16 == out32 and out16,
           "lessonhost lists the same catalogue for SQLGATE.UCD and SQLGATE.U32",
           "16-bit status %d\n%s%s\n32-bit status %d\n%s%s" % (status16, out16, err16, status32, out32, err32))


def main():
    work = tempfile.mkdtemp(prefix="odbc16-structure-", dir=build)
    try:
        if sqlgate16:
            check_sqlgate16()
        else:
            check_forms(work)
            check_damages(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d failed" % check_report.failures)
    return 1 if check_report.failures else 0


sys.exit(main())
