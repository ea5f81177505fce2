#!/usr/bin/python3
"""ODBCExecute of the 16-bit SQLGATE.UCD against the 32-bit SQLGATE.U32
under Wine, on the same query of the same SQLite database: 125 to 1,066
rows of three columns (1,000 rows, 29,999 bytes, are the figure of record;
the target is at most 1.5 times the 32-bit time). Run by
scripts/bench --windows.

Each round times one batch of calls of each build in turns, in a process of
its own: sqlgate_pe_bench.exe for SQLGATE.U32, HOST16.EXE (its tick count
before and after the batch, string results measured but not copied out) for
SQLGATE.UCD with ODBC.DLL. The times are the medians of the rounds; the
ratio is the median of the rounds' ratios. Then one call of each build runs
with Wine's relay trace, which counts the calls into ODBC32: the 16-bit
library reaches each of them through a generic thunk of ODBC.DLL (it
fetches its rows in sets of bound columns, a few dozen calls for 1,000
rows; the 32-bit one makes four calls a row), and the 16-bit call's extra
time is given a row. Last, PROBE16.DLL times the bare generic thunk
(CallProc32W of a function without arguments).

Usage: sqlgate16_bench.py BUILD_DIR SCRATCH_DIR [--short]
"""
import os
import re
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "odbc16"))
import host16  # noqa: E402

build, scratch = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
short = "--short" in sys.argv[3:]
ROUNDS = 1 if short else 7
TABLE_ROWS = 1066
SIZES = [1000] if short else [125, 250, 500, 1000, 1066]
TARGET = 1.5
sqlgate32 = os.path.join(build, "bin", "SQLGATE.U32")
sqlgate16 = os.path.join(build, "bin", "16", "SQLGATE.UCD")


def query(rows):
    return "SELECT id, name, score FROM scores WHERE id <= %d ORDER BY id" % (10000 + rows)


def set_up():
    """The database, the data source and the driver, in the scratch folder."""
    database = os.path.join(scratch, "bench16.db")
    with sqlite3.connect(database) as connection:
        connection.execute("CREATE TABLE scores (id INTEGER, name TEXT, score TEXT)")
        connection.executemany("INSERT INTO scores VALUES (?, ?, ?)",
                               [(10000 + i, "student no. %05d" % i, "%02d.%02d" % (i % 100, i % 97))
                                for i in range(1, TABLE_ROWS + 1)])
    with open(os.path.join(scratch, "odbc.ini"), "w") as ini:
        ini.write("[bench16]\nDriver=SQLite3\nDatabase=%s\n" % database)
    shutil.copy(os.path.join(here, "..", "tests", "odbc", "odbcinst.ini.in"), os.path.join(scratch, "odbcinst.ini"))
    os.environ.update(ODBCSYSINI=scratch, ODBCINI=os.path.join(scratch, "odbc.ini"), LC_ALL="C")


# Wine with the environment of scripts/bench (its own prefix).
def wine(*argv, env=None):
    return subprocess.run(["wine", *argv], capture_output=True, timeout=600, env=env)


def time32(rows, count, env=None):
    """Milliseconds per call of SQLGATE.U32 and the text's length."""
    done = wine(os.path.join(build, "test-bin", "sqlgate_pe_bench.exe"), host16.windows_path(sqlgate32), "bench16",
                query(rows), str(count), env=env)
    m = re.search(rb"calls (\d+) bytes (\d+) milliseconds ([\d.]+)", done.stdout)
    if not m:
        raise RuntimeError("sqlgate_pe_bench: %s" % (done.stderr.decode("latin-1") or "no output"))
    return float(m.group(3)) / count, int(m.group(2))


def time16(rows, count, work):
    """Milliseconds per call of SQLGATE.UCD and the text's length."""
    calls = host16.Calls().load(host16.windows_path(sqlgate16)).find("ODBCOPEN").call("W", 0, "DbError", "bench16",
                                                                                     "", "")
    calls.find("ODBCEXECUTE").call("S", host16.LAST_WORD, query(rows), quiet=True).ticks()
    for _ in range(count):
        calls.call("S", host16.LAST_WORD, query(rows), quiet=True)
    calls.ticks()
    records = host16.run(build, calls, work, timeout=600, cwd=os.path.dirname(sqlgate16), launcher=["wine"])
    ticks = [r[1] for r in records if r[0] == "T"]
    lengths = {r[2][2] for r in records if r[0] == "r"}
    if len(ticks) != 2 or len(lengths) != 1 or records[-1] != ("E",) or 0 in lengths:
        raise RuntimeError("HOST16.EXE: %r" % records[-5:])
    return (ticks[1] - ticks[0]) / count, lengths.pop()


def bare_thunk(work, count=60000):
    """Microseconds of one bare generic thunk: PROBE16.DLL's PROBETHUNK
    calls KERNEL32's GetCurrentProcessId through CallProc32W."""
    probe = host16.windows_path(os.path.join(build, "test-bin", "16", "PROBE16.DLL"))
    calls = host16.Calls().load(probe).find("PROBETHUNK").call("W", 1).ticks().call("W", count).ticks()
    records = host16.run(build, calls, work, timeout=600, launcher=["wine"])
    ticks = [r[1] for r in records if r[0] == "T"]
    results = [r[2] for r in records if r[0] == "R"]
    if len(ticks) != 2 or results != [1, count]:
        raise RuntimeError("PROBETHUNK: %r" % records)
    return 1000.0 * (ticks[1] - ticks[0]) / count


def odbc_calls(argv_builder):
    """The calls into ODBC32 that one run makes, from Wine's relay trace."""
    env = dict(os.environ, WINEDEBUG="+relay")
    log = argv_builder(env)
    return len(re.findall(rb"Call odbc32\.SQL\w+", log))


def main():
    setup_work = tempfile.mkdtemp(prefix="host16-", dir=scratch)
    set_up()
    print("%-30s %-34s %10s %10s %7s %7s" % ("row", "work", "16-bit ms", "32-bit ms", "ratio", "target"))
    status = 0
    for rows in SIZES:
        # About a quarter of a second of the 32-bit calls per batch.
        single, _ = time32(rows, 3)
        count = 3 if short else max(5, min(200, int(250 / max(single, 0.1))))
        times16, times32, ratios = [], [], []
        for round_number in range(ROUNDS):
            if round_number % 2:
                t16, length16 = time16(rows, count, setup_work)
                t32, length32 = time32(rows, count)
            else:
                t32, length32 = time32(rows, count)
                t16, length16 = time16(rows, count, setup_work)
            if length16 != length32:
                print("ODBCExecute/16-bit/%dx3 failed: %d bytes, the 32-bit call gave %d" % (rows, length16, length32))
                return 1
            times16.append(t16)
            times32.append(t32)
            ratios.append(t16 / t32)
        ratio = statistics.median(ratios)
        target = TARGET if rows == 1000 else None
        print("%-30s %-34s %10.3f %10.3f %7.2f %7s" % (
            "ODBCExecute/16-bit/%dx3" % rows, "SQLite, %d rows x 3 columns (%d B)" % (rows, length32),
            statistics.median(times16), statistics.median(times32), ratio, "%.1f" % target if target else "-"))
        if target and ratio > target and not short:
            status = 1
        last = (rows, statistics.median(times16), statistics.median(times32))
    if not short:
        rows, t16, t32 = last
        calls16 = odbc_calls(lambda env: time16_log(rows, setup_work, env))
        calls32 = odbc_calls(lambda env: wine(os.path.join(build, "test-bin", "sqlgate_pe_bench.exe"),
                                              host16.windows_path(sqlgate32), "bench16", query(rows), "1",
                                              env=env).stderr)
        # Both runs make one untimed call and the timed ones: two calls each.
        print("ODBC32 calls per ODBCExecute of %d rows: 16-bit %d, 32-bit %d; the 16-bit call's extra time %.2f us a row"
              % (rows, calls16 // 2, calls32 // 2, 1000.0 * (t16 - t32) / rows))
        thunks = sorted(bare_thunk(setup_work) for _ in range(ROUNDS))
        print("a bare generic thunk (CallProc32W of a function without arguments): %.2f us (median of %d)"
              % (statistics.median(thunks), ROUNDS))
    shutil.rmtree(setup_work, ignore_errors=True)
    return status


def time16_log(rows, work, env):
    calls = host16.Calls().load(host16.windows_path(sqlgate16)).find("ODBCOPEN").call("W", 0, "DbError", "bench16",
                                                                                     "", "")
    calls.find("ODBCEXECUTE").call("S", host16.LAST_WORD, query(rows), quiet=True)
    calls.call("S", host16.LAST_WORD, query(rows), quiet=True)
    path = os.path.join(work, "relay.in")
    with open(path, "wb") as f:
        f.write(bytes(calls.data) + b"Q")
    done = subprocess.run(["wine", host16.host_path(build), host16.windows_path(path),
                           host16.windows_path(os.path.join(work, "relay.out"))],
                          capture_output=True, timeout=600, env=env, cwd=os.path.dirname(sqlgate16))
    return done.stderr


sys.exit(main())
