#!/usr/bin/python3
"""SQLGATE's table of cases against SQLite, PostgreSQL and MariaDB, with a
column per build: natively through lessonhost and SQLGATE.U32; on the
Windows build under Wine through lessonhost.exe and SQLGATE.U32 (32-bit)
and through HOST16.EXE and SQLGATE.UCD with ODBC.DLL (16-bit). Every case
has one expectation for all builds unless the table states a reason why a
build differs; on the Windows build the 16-bit column must also match the
32-bit column outcome for outcome.

Usage: sqlgate_table_test.py BUILD_DIR native|windows ODBC_FOLDER [SQLGATE.UCD]

Exits 77 (skipped) on the Windows build while SQLGATE.UCD or ODBC.DLL is
not built, after the 32-bit column has run.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import host16  # noqa: E402

build, kind, odbc_folder = os.path.abspath(sys.argv[1]), sys.argv[2], os.path.abspath(sys.argv[3])
sqlgate16 = sys.argv[4] if len(sys.argv) > 4 else None
SKIPPED = 77


def first_line(path):
    try:
        with open(path) as f:
            return f.readline().strip()
    except OSError:
        return ""


# The databases of the test run: data source, a missing one, user, password.
def databases():
    postgres = os.path.join(odbc_folder, "postgres")
    mariadb = os.path.join(odbc_folder, "mariadb")
    found = [
        ("SQLite", "lesson_sqlite", "", "", ""),
        ("PostgreSQL", "lesson_pg", "lesson", first_line(os.path.join(postgres, "password")), ""),
        ("MariaDB", "lesson_maria", "lesson", first_line(os.path.join(mariadb, "password")),
         first_line(os.path.join(mariadb, "skipped"))),
    ]
    return found


# SQL spelled per database (the same helpers as the 32-bit suites).
def repeated(db, letter, count):
    if db != "SQLite":
        return "repeat('%s', %d)" % (letter, count)
    return "substr(replace(hex(zeroblob(%d)), '0', '%s'), 1, %d)" % (count, letter, count)


def setup_table(name, columns):
    return [("execute", "DROP TABLE IF EXISTS " + name), ("execute", "CREATE TABLE %s (%s)" % (name, columns))]


# Expectations of one operation: the result and the error variable's
# assignments during it. A result is a value, "handle" (a non-zero handle),
# or ("has", text) for a text that holds the part; an error list holds
# values or ("has", parts) where any one part must show.
OK = [""]


def has(*parts):
    return ("has", parts)


# Any message that is not empty.
MESSAGE = ("message",)


def kill_statement(db):
    if db == "PostgreSQL":
        return "SELECT pg_terminate_backend(pg_backend_pid())"
    return "KILL CONNECTION_ID()"


def long_statement():
    # The longest statement a 16-bit far pointer carries: 65,534 bytes and
    # the NUL within one 64 KB segment.
    head, tail = "SELECT 'big' /* ", " */"
    return head + "-" * (65534 - len(head) - len(tail)) + tail


def high_bytes(db):
    return "caf\xc3\xa9 \xe2\x82\xac" if db != "SQLite" else "caf\xe9 \xff\x80"


# The cases: name, the databases it runs on, and a function of the database
# that gives the operations after the open and their expectations. Every
# case opens one connection first (expected: a handle and "") and closes
# it last (expected: "").
def case_rows(db):
    return setup_table("t16_rows", "id INTEGER, a VARCHAR(20), b VARCHAR(20)") + [
        ("execute", "INSERT INTO t16_rows VALUES (1, 'one  ', NULL)"),
        ("execute", "INSERT INTO t16_rows VALUES (2, 'two', 'x')"),
        ("execute", "SELECT a, b FROM t16_rows ORDER BY id", "one\t\rtwo\tx", OK),
        ("execute", "SELECT a FROM t16_rows WHERE id = 3", "", OK),
    ]


def case_rejected(db):
    message = {"SQLite": "syntax error", "PostgreSQL": "syntax error", "MariaDB": "error in your SQL syntax"}[db]
    return [("execute", "SELEC 1", None, [has(message)]),
            ("execute", "SELECT * FROM t16_no_such_table", None, [has("t16_no_such_table")]),
            ("execute", "SELECT 7", "7", OK)]


def case_long_values(db):
    # The cut value arrives with the message that says so.
    return [("execute", "SELECT " + repeated(db, "v", 30000), "v" * 29998, [has("longer than 29,998 bytes")]),
            ("execute", "SELECT " + repeated(db, "w", 29998) + ", 'next'", "w" * 29998 + "\tnext", OK)]


def case_long_utf8(db):
    # A value of UTF-8 cut at 29,998 bytes ends after its last whole
    # character, wherever the cut falls in the three bytes of one.
    euro = "\xe2\x82\xac"
    return [("execute", "SELECT '%s' || %s" % (prefix, repeated(db, euro, 10000)),
             prefix + euro * ((29998 - len(prefix)) // 3), [has("longer than 29,998 bytes")])
            for prefix in ("", "x", "xx")]


def case_result_limit(db):
    rows = setup_table("t16_big", "id INTEGER, a TEXT")
    rows += [("execute", "INSERT INTO t16_big VALUES (1, %s)" % repeated(db, "a", 29998)),
             ("execute", "INSERT INTO t16_big VALUES (2, %s)" % repeated(db, "b", 2000)),
             ("execute", "SELECT a FROM t16_big ORDER BY id", "a" * 29998 + "\r" + "b" * 2000, OK),
             ("execute", "INSERT INTO t16_big VALUES (3, 'c')"),
             ("execute", "SELECT a FROM t16_big ORDER BY id", "a" * 29998 + "\r" + "b" * 2000,
              [has("32,000")])]
    return rows


def case_row_sets(db):
    # SQLGATE.UCD fetches the rows a set at a time (ten rows of three
    # columns, 32 of one) and reads more than 32 columns value by value:
    # these rows cross the sets' ends with NULLs, trailing blanks and a
    # value of 300 bytes within a set.
    values, expected = [], []
    for i in range(1, 46):
        a = None if i % 7 == 0 else "r%d" % i
        b = "x" * 300 if i == 15 else str(i * 3)
        values.append("(%d, %s, %s)" % (i, "NULL" if a is None else "'%s  '" % a,
                                        repeated(db, "x", 300) if i == 15 else "'%s'" % b))
        expected.append((str(i), a or "", b))
    return setup_table("t16_sets", "id INTEGER, a VARCHAR(20), b TEXT") + [
        ("execute", "INSERT INTO t16_sets VALUES " + ", ".join(values)),
        ("execute", "SELECT id, a, b FROM t16_sets ORDER BY id", "\r".join("\t".join(row) for row in expected), OK),
        ("execute", "SELECT a FROM t16_sets ORDER BY id", "\r".join(row[1] for row in expected), OK),
        ("execute", "SELECT a FROM t16_sets WHERE a IS NULL ORDER BY id", "\r" * 5, OK),
        ("execute", "SELECT " + ", ".join(str(c) for c in range(1, 41)), "\t".join(str(c) for c in range(1, 41)), OK),
    ]


def case_zero_byte(db):
    # A zero byte ends its value, wherever it stands against SQLGATE.UCD's
    # reading (a short value is taken from a copy of its first 256 bytes, a
    # longer one where the driver put it); MariaDB's driver hands it on and
    # the lesson is told, SQLite's gives the text up to it as the value.
    def with_zero(before):
        head = repeated(db, "x", before) if before else "''"
        if db == "MariaDB":
            return "concat(%s, char(0), 'tail')" % head
        return "%s || char(0) || 'tail'" % head
    told = [has("zero byte")] if db == "MariaDB" else OK
    operations = [("execute", "SELECT 'first', %s, 'end'" % with_zero(before), "first\t%s\tend" % ("x" * before), told)
                  for before in (0, 1, 254, 255, 256, 1000, 29990)]
    operations.append(("execute", "SELECT 'a' UNION ALL SELECT %s UNION ALL SELECT 'b'" % with_zero(1), "a\rx\rb",
                       told))
    return operations


def case_later_results(db):
    # The rows of the first set that has columns; a further set with rows
    # is told, a later failure fails the call.
    return [("execute", "SELECT 1; SELECT 2", "1", [has("more than one set of rows")]),
            ("execute", "SELECT 1; SELECT 2 WHERE 1 = 0", "1", OK),
            ("execute", "SELECT 1; SELECT * FROM t16_no_such_table", None, [has("t16_no_such_table")])]


def case_long_statement(db):
    return [("execute", long_statement(), "big", OK)]


def case_high_bytes(db):
    word = high_bytes(db)
    return setup_table("t16_bytes", "a VARCHAR(20)") + [
        ("execute", "INSERT INTO t16_bytes VALUES ('%s')" % word),
        ("execute", "SELECT a FROM t16_bytes", word, OK)]


def case_killed(db):
    return [("execute", kill_statement(db), None, [MESSAGE]),
            ("execute", "SELECT 1", None, [MESSAGE])]


def case_server_stopped(db):
    # The server stops (pg_ctl stop -m fast) while the query sleeps; the
    # close that follows may report the lost connection before it clears
    # the variable, so only its result is compared across the builds.
    return [("execute", "SELECT pg_sleep(6)", None, [MESSAGE]),
            ("execute", "SELECT 1", None, [MESSAGE]),
            ("close", None)]


def case_close_twice(db):
    return [("close", OK), ("close", [])]


def failing_with(db, text):
    """A statement that fails with a message holding the text (as the 32-bit
    suite's): SQLite names the missing table, the servers raise the text."""
    quoted = "'" + "".join(("''" if c == "'" else "\\\\" if c == "\\" and db == "MariaDB" else c) for c in text) + "'"
    if db == "PostgreSQL":
        return "DO $$ BEGIN RAISE EXCEPTION '%%', %s; END $$" % quoted
    if db == "MariaDB":
        return "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = " + quoted
    return "SELECT * FROM [%s]" % text


def case_message_as_it_is(db):
    ascii_part = "say \"hi\" at C:\\new\\ 'caf"
    text = ascii_part + "\xc3\xa9' \xe2\x82\xac"
    # MariaDB's driver gives the message in the client's 8-bit set.
    expected = ascii_part + "\xe9' \xac" if db == "MariaDB" else text
    return [("execute", failing_with(db, text), None, [has(expected)])]


def case_types(db):
    return [("execute", "SELECT -2147483648, 0.25, 'x', ''", "-2147483648\t0.25\tx\t", OK)]


def case_no_window(db):
    # Opened with window 0: the connection works, and nothing is ever sent.
    return [("execute", "SELEC 1", None, []), ("execute", "SELECT 3", "3", []), ("close", [])]


def case_foreign_handles(db):
    # Handles that ODBCOpen never gave: closing them does nothing and says nothing.
    return [("close_word", 0), ("close_word", 12345), ("execute", "SELECT 5", "5", OK)]


def case_connection_limit(db):
    # 99 more connections fill the table of 100; the next open is refused
    # without a message, as is every open until one closes.
    opens = [("open", "lesson_sqlite", "", "", None, ("handle", OK)) for _ in range(99)]
    refused = [("open", "lesson_sqlite", "", "", None, (0, [])) for _ in range(2)]
    return opens + refused + [("close", [])]


CASES = [
    ("rows by CR, fields by tab, trailing blanks and NULL", ["SQLite", "PostgreSQL", "MariaDB"], case_rows),
    ("a rejected statement delivers its diagnostic", ["SQLite", "PostgreSQL", "MariaDB"], case_rejected),
    ("a value of 30,000 characters arrives as 29,998, and the lesson is told", ["SQLite", "PostgreSQL", "MariaDB"], case_long_values),
    ("a value of UTF-8 cut at 29,998 bytes ends after a whole character", ["PostgreSQL"], case_long_utf8),
    ("a result at its 32,000-byte limit, and one past it", ["SQLite", "PostgreSQL", "MariaDB"], case_result_limit),
    ("rows over several fetched sets, and more columns than a set holds", ["SQLite", "PostgreSQL", "MariaDB"],
     case_row_sets),
    ("a value holding a zero byte ends there", ["SQLite", "MariaDB"], case_zero_byte),
    ("later results: further rows are told, a failure fails the call", ["PostgreSQL"], case_later_results),
    ("a statement of 65,534 bytes", ["SQLite", "PostgreSQL", "MariaDB"], case_long_statement),
    ("bytes above 0x7F travel both ways", ["SQLite", "PostgreSQL", "MariaDB"], case_high_bytes),
    ("the server ends the connection mid-query", ["PostgreSQL", "MariaDB"], case_killed),
    ("the server is stopped during a query", ["PostgreSQL"], case_server_stopped),
    ("a second close of a handle does nothing", ["SQLite", "PostgreSQL", "MariaDB"], case_close_twice),
    ("a message with quotes, backslashes and bytes above 0x7F arrives as it is",
     ["SQLite", "PostgreSQL", "MariaDB"], case_message_as_it_is),
    ("numbers, text and the empty text arrive as text", ["SQLite", "PostgreSQL", "MariaDB"], case_types),
    ("a close of a handle never given out does nothing", ["SQLite", "PostgreSQL", "MariaDB"], case_foreign_handles),
    ("the 101st connection is refused without a message", ["SQLite"], case_connection_limit),
]

# Cases whose connection is opened with window 0 instead of the host's.
NO_WINDOW_CASES = [
    ("a connection opened without a window works and sends nothing", ["SQLite", "PostgreSQL", "MariaDB"],
     case_no_window),
]

# Opens that fail: name, databases, what to change, the expected message part.
FAILED_OPENS = [
    ("a wrong password", ["PostgreSQL", "MariaDB"], "password",
     {"PostgreSQL": "password authentication failed", "MariaDB": "Access denied"}),
    ("a data source that does not exist", ["SQLite", "PostgreSQL", "MariaDB"], "source",
     {"SQLite": "Data source name not found", "PostgreSQL": "Data source name not found",
      "MariaDB": "Data source name not found"}),
]

# Where a build's outcome differs, the reason, by (case, database, build).
DIFFERENCES = {}

# Cases whose message wording comes from the client library's view of a
# lost connection, which depends on the moment it notices ("Lost connection
# to server during query" or "Server has gone away"): the builds are
# compared on the shape of their outcomes, each text as a marker.
WORDING_VARIES = {"the server ends the connection mid-query"}


def shape(value):
    """The outcome with every text replaced by a marker."""
    if isinstance(value, str):
        return "<text>"
    if isinstance(value, (list, tuple)):
        return type(value)(shape(item) for item in value)
    if isinstance(value, dict):
        return {key: shape(item) for key, item in value.items()}
    return value


def operations(db, name, source, user, password, body, open_change=None):
    """The full list of operations of a case: open, the body, close."""
    if open_change == "password":
        password = "wrong-" + password
    elif open_change == "source":
        source = "lesson_t16_no_such_source"
    return [("open", source, user, password)] + body


def literal(text):
    out = '"'
    for c in text:
        out += {"\r": "\\r", "\n": "\\n", "\t": "\\t", '"': '\\"', "\\": "\\\\"}.get(c, c)
    return out + '"'


def unescape(text):
    return re.sub(r"\\(.)", lambda m: {"r": "\r", "n": "\n", "t": "\t"}.get(m.group(1), m.group(1)), text)


class ServerStop:
    """Stops the PostgreSQL server of the run once the watched output shows
    that the connection is open and the query has had time to start, while
    the case runs; starts it again afterwards. Every wait is bounded."""

    def __init__(self, marker):
        self.marker = marker
        self.folder = os.path.join(odbc_folder, "postgres")
        self.script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "odbc", "postgres.sh")
        self.stopped = False

    def start(self, output):
        self.thread = threading.Thread(target=self._watch, args=(output,))
        self.thread.start()

    def _watch(self, output):
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            try:
                with open(output, "rb") as f:
                    if self.marker in f.read():
                        break
            except OSError:
                pass
            time.sleep(0.05)
        self._wait_for_query()
        self.stopped = subprocess.run(["bash", self.script, "stop", self.folder], timeout=60).returncode == 0

    def _wait_for_query(self):
        """Until the server runs the case's pg_sleep, asked of the server
        itself: on a loaded machine the query may start well after the open's
        result shows."""
        try:
            port = open(os.path.join(self.folder, "port")).read().strip()
            password = open(os.path.join(self.folder, "password")).read().strip()
        except OSError:
            return
        env = dict(os.environ, PGPASSWORD=password)
        question = ("SELECT count(*) FROM pg_stat_activity WHERE state = 'active' "
                    "AND query LIKE 'SELECT pg_sleep(%'")
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            try:
                answer = subprocess.run(["psql", "-h", "127.0.0.1", "-p", port, "-U", "lesson", "-d", "postgres",
                                         "-Atc", question], env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=30).stdout
            except subprocess.TimeoutExpired:
                answer = b""
            if answer.strip() not in (b"", b"0"):
                return
            time.sleep(0.05)

    def finish(self):
        self.thread.join(120)
        subprocess.run(["bash", self.script, "restart", self.folder], timeout=120, check=True)


def run_lessonhost(ops, work, library, during=None):
    """Runs the operations through lessonhost; one outcome per operation."""
    # Each close is followed by an assignment, so that it shows in the output.
    close = ["ODBCClose(h)", "m := \"closed\""]
    lines = []
    for op in ops:
        if op[0] == "open":
            window = "WindowHandle" if len(op) < 5 or op[4] is None else str(op[4])
            lines.append("h := ODBCOpen(%s, \"Err\", %s, %s, %s)" % ((window,) + tuple(literal(x) for x in op[1:4])))
        elif op[0] == "execute":
            lines.append("r := ODBCExecute(h, %s)" % literal(op[1]))
        elif op[0] == "close":
            lines += close
        elif op[0] == "close_word":
            lines += ["ODBCClose(%d)" % op[1], "m := \"closed\""]
    script = os.path.join(work, "case.vnl")
    with open(script, "wb") as f:
        f.write(("\n".join(lines) + "\n").encode("latin-1"))
    if kind == "windows":
        argv = [os.path.join(build, "wine-env"), "wine", os.path.join(build, "bin", "lessonhost.exe")]
    else:
        argv = [os.path.join(build, "bin", "lessonhost")]
    argv += ["run", script, "--library", library]
    env = dict(os.environ)
    output = os.path.join(work, "lessonhost.out")
    with open(output, "wb+") as out, tempfile.TemporaryFile() as err:
        if during:
            during.start(output)
        try:
            status = subprocess.run(argv, stdout=out, stderr=err, env=env, timeout=300).returncode
        finally:
            if during:
                during.finish()
        out.seek(0)
        err.seek(0)
        text, problems = out.read().decode("latin-1"), err.read().decode("latin-1")
    events = []
    for line in text.replace("\r\n", "\n").split("\n"):
        m = re.match(r'^(\w+) = (null|-?\d+|"(.*)")$', line)
        if not m:
            continue
        name, value = m.group(1), m.group(2)
        value = None if value == "null" else unescape(m.group(3)) if m.group(3) is not None else int(value)
        events.append((name, value))
    return outcomes(events, {"h": "open", "r": "execute", "m": "close"}), status, problems


def run_host16(ops, work, during=None):
    calls = host16.Calls().load(host16.windows_path(sqlgate16))
    for op in ops:
        if op[0] == "open":
            calls.find("ODBCOPEN").call("W", op[4] if len(op) > 4 else None, "Err", *op[1:4])
        elif op[0] == "execute":
            calls.find("ODBCEXECUTE").call("S", host16.LAST_WORD, op[1])
        elif op[0] == "close":
            calls.find("ODBCCLOSE").call("V", host16.LAST_WORD)
        elif op[0] == "close_word":
            calls.find("ODBCCLOSE").call("V", op[1])
    if during:
        during.start(os.path.join(work, "host16.out"))
    try:
        records = host16.run(build, calls, work, timeout=300, cwd=os.path.dirname(sqlgate16))
    finally:
        if during:
            during.finish()
    events = []
    for record in records:
        if record[0] == "A":
            m = re.match(r'^(\w+):="(.*)"$', record[2].decode("latin-1"), re.S)
            events.append((m.group(1), unescape(m.group(2))) if m else ("bad assignment", record[2]))
        elif record[0] == "R":
            letter, value = record[1], record[2]
            if letter == "W":
                events.append(("h", value))
            elif letter == "S":
                events.append(("r", value[2].decode("latin-1") if value[0] else None))
                if value[0] and value[1] & 0xFF:
                    events.append(("problem", "a string handle came back locked"))
            else:
                events.append(("m", "closed"))
            if record[3]:
                events.append(("problem", "the callee left %d bytes of arguments" % record[3]))
        elif record[0] == "X":
            events.append(("problem", "the host stopped early (%s)" % record[1]))
    if not records or records[-1] != ("E",):
        events.append(("problem", "the host did not finish (crash?)"))
    return outcomes(events, {"h": "open", "r": "execute", "m": "close"}), 0, ""


def two_tasks(work):
    """Two 16-bit tasks of one system share SQLGATE's connection table: the
    first opens 99 connections and starts a second host, which opens the
    100th and is refused the 101st; then the first is refused too. A copy
    of the library and its driver manager in the work folder, the tasks'
    current folder, keeps their command lines short."""
    for name in ("SQLGATE.UCD", "ODBC.DLL"):
        shutil.copy(os.path.join(os.path.dirname(sqlgate16), name), work)
    library = host16.windows_path(os.path.join(work, "SQLGATE.UCD"))
    def opens(calls, count):
        calls.find("ODBCOPEN")
        for _ in range(count):
            calls.call("W", None, "Err", "lesson_sqlite", "", "")
        return calls
    second = opens(host16.Calls().load(library), 2)
    command = host16.write_calls(build, second, work, "second")
    first = opens(host16.Calls().load(library), 99).start(command).wait(120)
    opens(first, 1)
    records = host16.run(build, first, work, timeout=300, cwd=work)
    other = host16.read_output(work, "second") or []
    handles = [r[2] for r in records if r[0] == "R"]
    other_handles = [r[2] for r in other if r[0] == "R"]
    cleared = [r for r in records + other if r[0] == "A"]
    problems = []
    if len(handles) != 100 or 0 in handles[:99] or handles[99] != 0:
        problems.append("the first task's opens gave %r" % handles)
    if len(other_handles) != 2 or other_handles[0] == 0 or other_handles[1] != 0:
        problems.append("the second task's opens gave %r" % other_handles)
    if len(set(handles[:99] + other_handles[:1])) != 100:
        problems.append("a handle stands twice in the shared table")
    if len(cleared) != 100 or any(r[2] != b'Err:=""' for r in cleared):
        problems.append("%d assignments, not one clearing assignment per successful open" % len(cleared))
    if records[-1] != ("E",) or (other and other[-1] != ("E",)):
        problems.append("a task did not finish")
    return problems


def outcomes(events, kinds):
    """Groups events by operation: (kind, result, [Err values]); problems apart."""
    grouped, errors = [], []
    for name, value in events:
        if name == "Err":
            errors.append(value)
        elif name in kinds:
            if kinds[name] == "open" and isinstance(value, int) and value:
                value = "handle"
            grouped.append((kinds[name], value, errors))
            errors = []
        else:
            grouped.append((name, value, []))
    if errors:
        grouped.append(("after", None, errors))
    return grouped


def expected_outcomes(ops, open_ok):
    expected = []
    for op in ops:
        if op[0] == "open" and len(op) > 5:
            expected.append(("open",) + op[5])
        elif op[0] == "open":
            expected.append(("open", "handle", OK) if open_ok else None)
        elif op[0] == "execute":
            expected.append(("execute", op[2] if len(op) > 2 else "", op[3] if len(op) > 3 else OK))
        elif op[0] == "close" and len(op) > 1 and op[1] is None:
            expected.append(None)
        elif op[0] == "close":
            expected.append(("close", "closed", op[1] if len(op) > 1 else OK))
        elif op[0] == "close_word":
            expected.append(("close", "closed", []))
    return expected


def matches(value, expected_value):
    if expected_value == MESSAGE:
        return isinstance(value, str) and value != ""
    if isinstance(expected_value, tuple) and expected_value and expected_value[0] == "has":
        return isinstance(value, str) and any(part in value for part in expected_value[1])
    return value == expected_value


def check(got, expected):
    if len(got) != len(expected):
        return "%d outcomes, expected %d" % (len(got), len(expected))
    for number, (g, e) in enumerate(zip(got, expected), 1):
        if e is None:
            continue
        if g[0] != e[0] or not matches(g[1], e[1]) or len(g[2]) != len(e[2]) or \
                not all(matches(v, s) for v, s in zip(g[2], e[2])):
            return "operation %d: got %s, expected %s" % (number, shorten(g), shorten(e))
    return None


def shorten(item):
    text = repr(item)
    return text if len(text) < 400 else text[:400] + "..."


def main():
    columns = ["native"] if kind == "native" else ["32-bit", "16-bit"]
    reason16 = None
    if kind == "windows":
        if not sqlgate16 or not os.path.exists(sqlgate16):
            reason16 = "SQLGATE.UCD is not built"
        elif not os.path.exists(os.path.join(os.path.dirname(sqlgate16), "ODBC.DLL")):
            reason16 = "ODBC.DLL is not built beside SQLGATE.UCD"
    if reason16:
        columns.remove("16-bit")
    failures, work = 0, host16.work_folder(build, "odbc16-table-")
    try:
        table = []
        for db, source, user, password, skip in databases():
            if skip:
                print("skipped: %s (%s)" % (db, skip))
                continue
            runs = [(name, body(db), None) for name, dbs, body in CASES if db in dbs]
            runs += [(name, body(db), ("no window", None)) for name, dbs, body in NO_WINDOW_CASES if db in dbs]
            runs += [(name, [], (change, message[db])) for name, dbs, change, message in FAILED_OPENS if db in dbs]
            for name, body, failed_open in runs:
                no_window = failed_open is not None and failed_open[0] == "no window"
                if no_window:
                    failed_open = None
                closes = failed_open or (body and body[-1][0] == "close")
                ops = operations(db, name, source, user, password, body + ([] if closes else [("close",)]),
                                 failed_open[0] if failed_open else None)
                if no_window:
                    ops[0] = ops[0] + (0, ("handle", []))
                expected = expected_outcomes(ops, failed_open is None)
                if failed_open:
                    expected = [("open", 0, [has(failed_open[1])])]
                row = {}
                for column in columns:
                    try:
                        # The server stops once the open's result shows in the output.
                        during = None
                        if body is not None and name == "the server is stopped during a query":
                            during = ServerStop(b"RW\0\0" if column == "16-bit" else b"h = ")
                        if column == "16-bit":
                            got, status, problems = run_host16(ops, work, during)
                        else:
                            got, status, problems = run_lessonhost(ops, work,
                                                                   os.path.join(build, "bin", "SQLGATE.U32"), during)
                        if during and not during.stopped:
                            problem = "the server could not be stopped during the query"
                        problem = (check(got, expected) or (("status %d: %s" % (status, problems)) if status else None)
                                   if not (during and not during.stopped) else problem)
                    except (host16.HostError, subprocess.TimeoutExpired) as error:
                        got, problem = None, str(error)
                    reason = DIFFERENCES.get((name, db, column))
                    row[column] = got
                    label = "%s, %s, %s" % (name, db, column)
                    if problem and not reason:
                        failures += 1
                        print("FAILED: %s\n  %s" % (label, problem))
                    else:
                        print("ok: %s%s" % (label, " (differs: %s)" % reason if reason else ""))
                if "16-bit" in row and "32-bit" in row and not DIFFERENCES.get((name, db, "16-bit")):
                    sixteen, thirty_two = row["16-bit"], row["32-bit"]
                    if name in WORDING_VARIES:
                        sixteen, thirty_two = shape(sixteen), shape(thirty_two)
                    if sixteen != thirty_two:
                        failures += 1
                        print("FAILED: %s, %s: the 16-bit column differs from the 32-bit one\n  16-bit: %r\n  32-bit: %r"
                              % (name, db, row["16-bit"], row["32-bit"]))
                table.append((name, db, row))
        if "16-bit" in columns:
            try:
                problems = two_tasks(work)
            except host16.HostError as error:
                problems = [str(error)]
            label = "two 16-bit tasks share one connection table, SQLite, 16-bit"
            print(("FAILED: %s\n  %s" % (label, "\n  ".join(problems))) if problems else "ok: " + label)
            failures += bool(problems)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d failed" % failures)
    if failures:
        return 1
    if reason16:
        print("16-bit column skipped: %s" % reason16)
        return SKIPPED
    return 0


sys.exit(main())
