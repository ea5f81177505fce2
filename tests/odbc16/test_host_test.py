#!/usr/bin/python3
"""The 16-bit test host under Wine's 16-bit Windows, on PROBE16.DLL
(fixtures/probe16.asm): words arrive in the order written, strings as far
pointers, a string result is read from its handle (and shown unlocked), an
assignment sent to the host's window is recorded, a callee that leaves its
arguments is caught, and a missing library or function gives its failure
value instead of a crash; and what Wine does with two tasks.

Usage: test_host_test.py BUILD_DIR
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import host16  # noqa: E402

build = os.path.abspath(sys.argv[1])
probe = host16.windows_path(os.path.join(build, "test-bin", "16", "PROBE16.DLL"))
high = bytes(range(0x80, 0x100)).decode("latin-1")

# (name, calls, the records expected)
CASES = [
    ("words arrive first to last and the callee removes them",
     host16.Calls().load(probe).find("PROBEWORDS").call("W", 100, 7).call("W", 7, 100),
     [("R", "W", 86, 0), ("R", "W", (7 - 200) & 0xFFFF, 0)]),
    ("a string result is copied from its unlocked handle, bytes above 0x7F kept",
     host16.Calls().load(probe).find("PROBESTRING").call("S", "caf\xe9 " + high),
     [("R", "S", ("handle", 0, ("caf\xe9 " + high).encode("latin-1")), 0)]),
    ("a string of 30,000 characters passes whole",
     host16.Calls().load(probe).find("PROBESTRING").call("S", "x" * 30000),
     [("R", "S", ("handle", 0, b"x" * 30000), 0)]),
    ("an assignment sent to the host window is recorded with its word 14",
     host16.Calls().load(probe).find("PROBESEND").call("V", None, 'Err:="it \\"failed\\""'),
     [("A", 1, b'Err:="it \\"failed\\""'), ("R", "V", None, 0)]),
    ("a callee that leaves its argument on the stack is caught",
     host16.Calls().load(probe).find("PROBELEAVE").call("W", 5),
     [("R", "W", 5, 2)]),
]


def normalise(records):
    """Drops the load and find records and the end; a handle becomes 'handle'."""
    kept = []
    for record in records:
        if record[0] in "LFE":
            continue
        if record[0] == "R" and record[1] == "S" and record[2][0]:
            record = ("R", "S", ("handle",) + record[2][1:], record[3])
        kept.append(record)
    return kept


def main():
    failures = 0
    work = host16.work_folder(build, "odbc16-host-")
    try:
        for name, calls, expected in CASES:
            try:
                records = host16.run(build, calls, work)
                ok = records[-1] == ("E",) and records[0][0] == "L" and records[0][1] >= 32 and \
                    normalise(records) == expected
                detail = repr(records)[:2000]
            except host16.HostError as error:
                ok, detail = False, str(error)
            print(("ok: " if ok else "FAILED: ") + name + ("" if ok else "\n" + detail))
            failures += not ok
        # Two tasks: a second host that the first starts runs in the same
        # 16-bit system and shares the library's one data segment; a second
        # `wine` command starts a 16-bit system of its own.
        second = host16.Calls().load(probe).find("PROBECOUNT").call("W").find("PROBESEND").call("V", None, 'B:="1"')
        command = host16.write_calls(build, second, work, "b")
        first = host16.Calls().load(probe).find("PROBECOUNT").call("W").start(command).wait(60) \
            .find("PROBECOUNT").call("W")
        records = host16.run(build, first, work, cwd=work)
        counts = [r[2] for r in records if r[0] == "R"]
        started = [r[1] for r in records if r[0] in "PY"]
        other = host16.read_output(work, "b") or []
        ok = counts == [1, 3] and len(started) == 2 and started[0] >= 32 and started[1] == 1 and \
            [r for r in other if r[0] in "RA"] == [("R", "W", 2, 0), ("A", 1, b'B:="1"'), ("R", "V", None, 0)]
        print(("ok: " if ok else "FAILED: ") + "two tasks of one 16-bit system share the library's data" +
              ("" if ok else "\n%r\n%r" % (records, other)))
        failures += not ok
        records = host16.run(build, second, work, name="c")
        ok = [r for r in records if r[0] == "R"][:1] == [("R", "W", 1, 0)]
        print(("ok: " if ok else "FAILED: ") + "a second wine command has a 16-bit system of its own" +
              ("" if ok else "\n%r" % records))
        failures += not ok

        # A library that is not there, and a function that is not exported.
        missing = host16.Calls().load("Z:\\nonexistent\\NOTHERE.DLL").load(probe).find("NOSUCHFUNCTION")
        records = host16.run(build, missing, work)
        ok = len(records) == 4 and records[0][0] == "L" and records[0][1] < 32 and records[2] == ("F", 0) \
            and records[3] == ("E",)
        print(("ok: " if ok else "FAILED: ") + "a missing library and a missing function give 0" +
              ("" if ok else "\n" + repr(records)))
        failures += not ok
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d failed" % failures)
    return 1 if failures else 0


sys.exit(main())
