#!/usr/bin/python3
"""lessonhost session end to end: the example lessons against golden
reports (the summary and the JSON, the same on both builds), a two-launch
resume, one small script per warning, and the exit statuses.

Usage: session_test.py BUILD_DIR SOURCE_DIR native|windows

With LESSON_UPDATE_GOLDEN=1 the golden reports are rewritten from this run
instead of compared (review the difference with git diff afterwards).
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import check_report  # noqa: E402
from check_report import report  # noqa: E402
import session_folders  # noqa: E402

build, source, kind = sys.argv[1:4]
build = os.path.abspath(build)
source = os.path.abspath(source)
bin_dir = os.path.join(build, "bin")
golden_dir = os.path.join(source, "tests", "host", "expected", "session")
update = os.environ.get("LESSON_UPDATE_GOLDEN") == "1"
work = os.path.join(build, "host-session-test")
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
vnint32 = os.path.join(bin_dir, "VNINT32.U32")
sqlgate = os.path.join(bin_dir, "SQLGATE.U32")


def host(*args, env=None):
    if kind == "windows":
        argv = [os.path.join(build, "wine-env"), "wine", os.path.join(bin_dir, "lessonhost.exe"), *args]
    else:
        argv = [os.path.join(bin_dir, "lessonhost"), *args]
    # Files, not pipes: under Wine a helper process that the first window
    # starts (the desktop) inherits them and would hold a pipe open.
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        status = subprocess.run(argv, cwd=source, env=env, stdout=out, stderr=err).returncode
        out.seek(0)
        err.seek(0)
        return status, out.read().decode("latin-1"), err.read().decode("latin-1")


def odbc_environment():
    folder = os.path.join(work, "odbc")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "odbcinst.ini"), "w") as ini:
        ini.write("[SQLite3]\nDescription=SQLite3 ODBC driver\nDriver=libsqlite3odbc.so\n")
    with open(os.path.join(folder, "odbc.ini"), "w") as ini:
        ini.write("[lessondemo]\nDriver=SQLite3\nDatabase=%s\n" % os.path.join(folder, "lessondemo.db"))
    env = dict(os.environ)
    env["ODBCSYSINI"] = folder
    env["ODBCINI"] = os.path.join(folder, "odbc.ini")
    # The session unloads SQLGATE, and with it the driver manager and the
    # driver, before the process ends; under LeakSanitizer their own
    # unfreed blocks then come from modules that are gone and cannot be told
    # from ours by a suppression. The library's leaks are checked by the
    # ODBC suites, which keep the modules loaded.
    if os.environ.get("LESSON_SANITIZE_BUILD") == "1":
        env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
    return env


# ----- Golden reports -----------------------------------------------------

def golden(name, args, want_status, env=None):
    db = os.path.join(work, "odbc", "lessondemo.db")
    if os.path.exists(db):
        os.remove(db)
    status, out, err = host(*args, env=env)
    path = os.path.join(golden_dir, name)
    if update:
        with open(path, "w", newline="") as file:
            file.write(out)
    expected = open(path, newline="").read() if os.path.exists(path) else ""
    same = out == expected and status == want_status
    detail = "status %d (expected %d)\nstderr: %s\n" % (status, want_status, err)
    if not same:
        import difflib
        detail += "".join(difflib.unified_diff(expected.splitlines(True), out.splitlines(True), path, "this run"))
    report(same, "golden %s" % name, detail)
    if name.endswith(".json") and out:
        try:
            json.loads(out)
        except ValueError as problem:
            report(False, "%s is JSON" % name, str(problem))


lesson = ["session", "examples/lesson.vnl", "--library", vnint32]
golden("lesson.txt", lesson, 0)
golden("lesson.json", lesson + ["--json"], 0)
resume = lesson + ["--param", "examples/PARAM.CMI", "--launches", "2"]
golden("lesson-resume.txt", resume, 0)
golden("lesson-resume.json", resume + ["--json"], 0)
odbc = ["session", "examples/odbc.vnl", "--library", vnint32, "--library", sqlgate]
golden("odbc.txt", odbc, 0, odbc_environment())
golden("odbc.json", odbc + ["--json"], 0, odbc_environment())


# ----- The resume itself, beyond the golden text ---------------------------

def resume_files():
    keep = os.path.join(work, "resume")
    status, out, err = host(*(resume + ["--keep", keep, "--json"]))
    data = json.loads(out) if out.startswith("{") else {}
    launches = data.get("launches", [])
    ok = status == 0 and len(launches) == 2
    second = open(os.path.join(keep, "launch-2", "PARAM.CMI"), newline="").read() if ok else ""
    # The course system passes the suspend data through, resumes with the
    # recorded status and keeps the lesson's time as the total.
    for line in ["Lesson_Location=page 7", "Lesson_Status=passed, resume", "Time=00:45:30",
                 "bookmark=page 7", "J_ID.00=OBJ-INTRO", "J_ID.01=OBJ-PRACTICE"]:
        ok = ok and (line + "\r\n") in second
    ok = ok and "Suspend data: came back as stored (47 characters)" in launches[1]["resume"]
    report(ok, "a second launch gets the location, status, time, suspend data and objectives of the first",
           "status %d\n%s\nPARAM.CMI of launch 2:\n%s\n%s" % (status, out, second, err))


resume_files()


def time_rules():
    """Both time rules over three launches of a lesson that passes ten
    minutes: the total rule keeps the lesson's Time as the total, the session
    rule adds it up."""
    folder = os.path.join(work, "time-rules")
    os.makedirs(folder)
    script = os.path.join(folder, "time.vnl")
    with open(script, "w") as file:
        file.write("t := VNGetTime()\nVNReadComplete()\nVNSetStatus(\"incomplete\")\nVNSetTime(600)\n")
    want = {"total": (["00:00:00", "00:10:00", "00:10:00"], ["00:10:00", "00:10:00", "00:10:00"]),
            "session": (["00:00:00", "00:10:00", "00:20:00"], ["00:10:00", "00:20:00", "00:30:00"])}
    for rule, (params, totals) in want.items():
        args = ["session", script, "--library", vnint32, "--launches", "3", "--json"]
        if rule == "session":
            args += ["--time", "session"]
        status, out, err = host(*args)
        data = json.loads(out) if out.startswith("{") else {}
        launches = data.get("launches", [])
        got = ([launch["param"]["time"] for launch in launches], [launch["total_time"] for launch in launches])
        warnings = sum(len(launch["warnings"]) for launch in launches)
        status_text, text, _ = host(*[a for a in args if a != "--json"])
        ok = (status == 0 and data.get("time_rule") == rule and got == (params, totals) and warnings == 0 and
              ("Time rule: " + rule) in text)
        report(ok, "--time %s over three launches" % rule,
               "status %d\nPARAM.CMI times and totals %s, expected %s\n%s%s" % (status, got, (params, totals), text, err))
    status, out, err = host("session", script, "--library", vnint32, "--time", "elapsed")
    report(status == 2, "--time takes total or session only", "status %d\n%s%s" % (status, out, err))


time_rules()


def objective_keys():
    """The next PARAM.CMI matches objectives by J_ID and keeps one spelling
    per key number: the issue's lesson that calls VNSetObj without
    VNGetObjCount against J_ID.1=OBJ-A."""
    folder = os.path.join(work, "objective-keys")
    os.makedirs(folder)
    script = os.path.join(folder, "objectives.vnl")
    with open(script, "w") as file:
        file.write('VNReadComplete()\nVNSetObj(1, "OBJ-A", 90, "passed", 0, 0, 0, 0)\n'
                   'VNSetObj(2, "OBJ-B", 70, "", 0, 1, 0, 0)\n')
    param = os.path.join(folder, "PARAM.CMI")
    with open(param, "w", newline="") as file:
        file.write("[Core]\r\nStudent_ID=S1\r\nLesson_Status=incomplete\r\nOutput_file=%LESSON_DIR%/LESSON.OUT\r\n"
                   "[Objectives_Status]\r\nJ_ID.1=OBJ-A\r\nJ_STATUS.1=incomplete\r\n")
    keep = os.path.join(folder, "work")
    status, out, err = host("session", script, "--library", vnint32, "--param", param, "--launches", "2",
                            "--keep", keep, "--json")
    second = open(os.path.join(keep, "launch-2", "PARAM.CMI"), newline="").read() if status == 0 else ""
    objectives = second[second.find("[Objectives_Status]"):].split("\r\n[")[0].split("\r\n")[1:]
    objectives = [line for line in objectives if line]
    want = ["J_ID.1=OBJ-A", "J_SCORE.1=90", "J_STATUS.1=passed",
            "J_ID.2=OBJ-B", "J_SCORE.2=70", "J_STATUS.2=completed"]
    report(status == 0 and objectives == want, "the next PARAM.CMI matches objectives by J_ID, one spelling a number",
           "status %d\n[Objectives_Status] of launch 2: %s\nexpected %s\n%s" % (status, objectives, want, err))


objective_keys()


def exact_resume():
    """VNGetData gives back byte for byte what VNSetData stored, however its
    first and last lines look, through the session's PARAM.CMI with its blank
    lines between the groups; and "came back as stored" means the bytes."""
    folder = os.path.join(work, "exact-resume")
    os.makedirs(folder)
    texts = ["a", "a\\r", "\\r  \\rmiddle\\r\\t\\r", "\\\\\\r[x]\\r", "note\\t[Core]\\rScore=100"]
    for number, text in enumerate(texts):
        script = os.path.join(folder, "resume-%d.vnl" % number)
        with open(script, "w") as file:
            file.write('d := VNGetData()\nVNReadComplete()\nVNSetStatus("incomplete")\nVNSetData("%s")\n' % text)
        status, out, err = host("session", script, "--library", vnint32, "--launches", "2", "--json", "--strict")
        data = json.loads(out) if out.startswith("{") else {}
        launches = data.get("launches", [{}, {}])
        resume = launches[-1].get("resume", []) if len(launches) == 2 else []
        ok = status == 0 and any(line.startswith("Suspend data: came back as stored") for line in resume)
        report(ok, "suspend data %s comes back byte for byte" % text,
               "status %d\n%s\n%s" % (status, json.dumps(launches, indent=1)[:3000], err))
    # A lesson that stores LF line breaks gets CR back: not the same bytes.
    script = os.path.join(folder, "lf.vnl")
    with open(script, "w") as file:
        file.write('d := VNGetData()\nVNReadComplete()\nVNSetData("a\\nb")\n')
    status, out, err = host("session", script, "--library", vnint32, "--launches", "2", "--json")
    data = json.loads(out) if out.startswith("{") else {}
    resume = data.get("launches", [{}, {}])[-1].get("resume", []) if len(data.get("launches", [])) == 2 else []
    report(status == 0 and "Suspend data: came back changed" in resume,
           "a text with LF comes back with CR, and the session says it changed", "status %d\n%s%s" % (status, out, err))


exact_resume()


# ----- One case per warning -----------------------------------------------

LONG_LINE = "x" * 99
CASES = [
    # name, script lines, expected warning, extra options, setup
    ("no handshake", ["VNSetScore(50)"], "VNReadComplete was never called", [], None),
    ("status word", ['VNSetStatus("done")'], 'Lesson_Status "done" is not an AICC status', [], None),
    ("status after the exit flag", ['VNSetStatus("T,P")'],
     'Lesson_Status "T,P": the status "P" stands after the exit flag "T"', [], None),
    ("score out of range", ["VNSetScore(150)"], "Score 150 is outside 0-100", [], None),
    ("score not a number", ['VNSetCustomField("Core", "Score", "abc")'], 'Score "abc" is not a number', [], None),
    ("time shape", ['VNSetCustomField("Core", "Time", "1:2")'], 'Time "1:2" is not in HH:MM:SS', [], None),
    ("negative time", ["VNSetTime(-5)"], 'Time "00:00:-5" is not in HH:MM:SS', [], None),
    ("suspend data size", ['VNSetData("%s")' % ("y" * 5000)],
     "Suspend data of 5000 characters is longer than the 4096 of the AICC guideline", [], None),
    ("suspend data the next launch cuts",
     ["d := VNGetData()", 'VNSetData("%s")' % "\\r".join([LONG_LINE] * 160)],
     "VNGetData returned", ["--launches", "2"], None),
    ("interactions file of an earlier session",
     ['VNAddInteraction("22/12/26", "10:00:00", "Q1", "O1", "C", "A", "A", "C", "1", "00:00:01")'],
     "The interactions file INTERACT.CSV existed before launch 1; it was moved away", [], "foreign-header"),
    ("interaction date", ['VNAddInteraction("2026-12-22", "10:00:00", "Q1", "O1", "C", "A", "A", "C", "1", "00:00:01")'],
     'Interaction "Q1": date "2026-12-22" is not in DD/MM/YY', [], None),
    ("interaction result", ['VNAddInteraction("22/12/26", "10:00:00", "Q1", "O1", "C", "A", "A", "X", "1", "00:00:01")'],
     'Interaction "Q1": result "X" is not an AICC result', [], None),
    ("objective without an id", ['VNSetObj(1, "", 50, "passed", 0, 0, 0, 0)'], "Objective 00 has no J_ID.00", [], None),
    ("output file of an earlier session", ["VNSetScore(50)"],
     "The output file LESSON.OUT existed before launch 1; it was moved away", [], "old-output"),
    ("a time below the total of PARAM.CMI", ["VNSetTime(600)"],
     "Time 00:10:00 is less than the total time 01:00:00 of PARAM.CMI", [], "param-time"),
    ("objective id under two numbers",
     ['VNSetObj(1, "OBJ-A", 50, "passed", 0, 0, 0, 0)', 'VNSetObj(2, "OBJ-B", 60, "passed", 0, 0, 0, 0)'],
     'Objective "OBJ-A" stands under J_ID.00 of the output file and J_ID.1 of PARAM.CMI', [], "unpadded-objective"),
    ("one key number spelled two ways",
     ['VNSetObj(1, "OBJ-A", 50, "passed", 0, 0, 0, 0)', 'VNSetObj(2, "OBJ-B", 60, "passed", 0, 0, 0, 0)'],
     "J_ID.01 of the output file and J_ID.1 of PARAM.CMI are one key number", [], "unpadded-objective"),
    ("one objective id twice in the output",
     ['VNSetObj(1, "OBJ-A", 50, "passed", 0, 0, 0, 0)', 'VNSetObj(2, "OBJ-A", 60, "passed", 0, 0, 0, 0)'],
     'Objective "OBJ-A" stands under J_ID.00 and J_ID.01 of the output file', [], None),
]


def run_case(name, lines, expected, options, setup):
    folder = os.path.join(work, "case-" + name.replace(" ", "-"))
    os.makedirs(folder)
    script = os.path.join(folder, "case.vnl")
    with open(script, "w") as file:
        # Every case but the first reads and completes the handshake, so
        # that only its own warning comes from the call under test.
        if name != "no handshake":
            file.write("VNReadComplete()\n")
        file.write("\n".join(lines) + "\n")
    keep = os.path.join(folder, "work")
    os.makedirs(keep)
    if setup == "foreign-header":
        with open(os.path.join(keep, "INTERACT.CSV"), "w", newline="") as csv:
            csv.write('"a","b","c"\r\n')
    old_output = "[Core]\r\nLesson_Status=passed\r\n"
    if setup == "old-output":
        with open(os.path.join(keep, "LESSON.OUT"), "w", newline="") as out:
            out.write(old_output)
    if setup in ("param-time", "unpadded-objective"):
        param = os.path.join(folder, "PARAM.CMI")
        with open(param, "w", newline="") as file:
            file.write("[Core]\r\nStudent_ID=S1\r\nLesson_Status=incomplete\r\nTime=01:00:00\r\n"
                       "Output_file=%LESSON_DIR%/LESSON.OUT\r\n"
                       "[Objectives_Status]\r\nJ_ID.1=OBJ-A\r\nJ_STATUS.1=incomplete\r\n")
        options = options + ["--param", param]
    status, out, err = host("session", script, "--library", vnint32, "--keep", keep, "--strict", "--json", *options)
    warnings = []
    try:
        for launch in json.loads(out)["launches"]:
            warnings += launch["warnings"]
    except (ValueError, KeyError):
        pass
    ok = status == 1 and any(expected in warning for warning in warnings)
    if setup == "old-output":
        # The file that was moved away is put back when the session ends.
        ok = ok and open(os.path.join(keep, "LESSON.OUT"), newline="").read() == old_output
    report(ok, "warning: " + name, "status %d (expected 1 under --strict)\nexpected a warning holding %r\nwarnings: %s\n%s"
           % (status, expected, warnings, err))


for case in CASES:
    run_case(*case)


# ----- Clean runs and errors -----------------------------------------------

def clean_and_errors():
    folder = os.path.join(work, "statuses")
    os.makedirs(folder)
    clean = os.path.join(folder, "clean.vnl")
    with open(clean, "w") as file:
        file.write('VNReadComplete()\nVNSetStatus("passed")\nVNSetScore(90)\nVNSetTime(75)\nVNSetLocation("end")\n')
    status, out, err = host("session", clean, "--library", vnint32, "--strict")
    report(status == 0 and out.endswith("\n0 warnings\n"), "a clean lesson exits 0 under --strict", out + err)

    broken = os.path.join(folder, "broken.vnl")
    with open(broken, "w") as file:
        file.write("VNReadComplete()\nx := VNNoSuchFunction()\n")
    status, out, err = host("session", broken, "--library", vnint32)
    report(status == 2 and "broken.vnl:2: unknown function VNNoSuchFunction" in out,
           "a script error exits 2 and is in the report", "status %d\n%s%s" % (status, out, err))

    status, out, err = host("session", os.path.join(folder, "missing.vnl"), "--library", vnint32)
    report(status == 2 and "cannot read the script" in out, "a missing script exits 2", "status %d\n%s%s" % (status, out, err))

    status, out, err = host("session", clean, "--library", os.path.join(bin_dir, "NO-SUCH.U32"))
    report(status == 2 and "cannot load the library" in out, "a missing library exits 2", "status %d\n%s%s" % (status, out, err))

    status, out, err = host("session", clean, "--library", vnint32, "--param", os.path.join(folder, "none.cmi"))
    report(status == 2 and "cannot read the PARAM.CMI" in out, "a missing --param file exits 2",
           "status %d\n%s%s" % (status, out, err))

    # Options reach PARAM.CMI, and the vendor file becomes [Core_Vendor].
    vendor = os.path.join(folder, "vendor.txt")
    with open(vendor, "w") as file:
        file.write("mode=exam\nhints=off\n")
    reads = os.path.join(folder, "reads.vnl")
    with open(reads, "w") as file:
        file.write("id := VNGetUserID()\nname := VNGetUserName()\ncourse := VNGetCourseID()\n"
                   "mastery := VNGetMasteryScore()\nconfig := VNGetConfig()\nstatus := VNGetStatus()\nVNReadComplete()\n")
    keep = os.path.join(folder, "kept")
    status, out, err = host("session", reads, "--library", vnint32, "--student-id", "S42", "--student-name",
                            "Roe, Richard", "--course", "C-9", "--mastery", "65", "--status", "incomplete",
                            "--vendor", vendor, "--keep", keep)
    printed = open(os.path.join(keep, "launch-1", "script.txt")).read() if status == 0 else ""
    want = ['id = "S42"', 'name = "Roe, Richard"', 'course = "C-9"', "mastery = 65", 'config = "mode=exam\\rhints=off',
            'status = "incomplete, ab-initio"']
    report(status == 0 and all(line in printed for line in want), "the options fill PARAM.CMI",
           "status %d\n%s\n%s%s" % (status, printed, out, err))
    param = os.path.join(keep, "launch-1", "PARAM.CMI")
    groups = open(param).read() if os.path.exists(param) else ""
    report(all("[%s]" % group in groups for group in ["Core", "Core_Lesson", "Core_Vendor", "Evaluation",
                                                     "Objectives_Status", "Student_Data", "Student_Demographics"]),
           "PARAM.CMI holds every AICC group", groups)


clean_and_errors()


def trace_and_windows_directory():
    folder = os.path.join(work, "trace")
    os.makedirs(folder)
    script = os.path.join(folder, "trace.vnl")
    with open(script, "w") as file:
        file.write('a := FixDigits(1, 2, 3)\nFixTrace("a trace line\\n")\n')
    # The report alone on standard output; the script's output and the trace
    # lines, in order, on standard error.
    status, out, err = host("--trace", "session", script, "--library", os.path.join(build, "test-bin", "FIXTURE.U32"), "--json")
    ok = status == 0 and out.startswith("{") and err.replace("\r", "") == "a = 123\na trace line\n"
    report(ok, "session --trace prints the script's output and the trace lines to standard error",
           "status %d\nstdout: %s\nstderr: %r" % (status, out[:200], err))
    if kind == "windows":
        # Under Wine the Windows directory is the prefix's: a PARAM.CMI that
        # was there is put back.
        prefix = subprocess.run([os.path.join(build, "wine-env"), "sh", "-c", "echo $WINEPREFIX"],
                                stdout=subprocess.PIPE).stdout.decode().strip()  # no Wine process here
        param = os.path.join(prefix, "drive_c", "windows", "PARAM.CMI")
        with open(param, "wb") as file:
            file.write(b"[Core]\r\nStudent_ID=SOMEONE-ELSE\r\n")
        status, out, err = host("session", "examples/lesson.vnl", "--library", vnint32, "--json")
        kept = open(param, "rb").read() if os.path.exists(param) else b""
        if kept:
            os.remove(param)
        report(status == 0 and kept == b"[Core]\r\nStudent_ID=SOMEONE-ELSE\r\n",
               "the PARAM.CMI of the Windows directory is put back", "status %d\nPARAM.CMI afterwards: %r\n%s"
               % (status, kept, err))


trace_and_windows_directory()


# ----- The workspace put back on every way out ----------------------------

def windows_directory():
    """The folder in which the session's lessonhost.exe finds PARAM.CMI:
    the prefix's Windows directory under Wine; natively the session makes
    one inside its work folder."""
    prefix = subprocess.run([os.path.join(build, "wine-env"), "sh", "-c", "echo $WINEPREFIX"],
                            stdout=subprocess.PIPE).stdout.decode().strip()  # no Wine process here
    return os.path.join(prefix, "drive_c", "windows"), prefix


def workspace_restored():
    """A session puts back what it found whichever way it ends: the output
    and interactions files it moved away, the PARAM.CMI of the Windows
    directory (the system's under Wine), and no work folder left in the
    temporary folder. One case per way out."""
    folder = os.path.join(work, "workspace")
    os.makedirs(folder)
    temp = os.path.join(folder, "tmp")
    os.makedirs(temp)
    env = dict(os.environ)
    env["TMPDIR"] = temp
    windows, prefix = windows_directory() if kind == "windows" else ("", "")
    lesson_files = os.path.join(folder, "files")
    os.makedirs(lesson_files)
    as_lesson_path = lambda path: "Z:" + path.replace("/", "\\") if kind == "windows" else path
    output = os.path.join(lesson_files, "LESSON.OUT")
    interactions = os.path.join(lesson_files, "INTERACT.CSV")
    # The files of an earlier session, where this session's PARAM.CMI names
    # its output and interactions files.
    param = os.path.join(folder, "PARAM.CMI")
    with open(param, "w", newline="") as file:
        file.write("[Core]\r\nStudent_ID=S1\r\nLesson_Status=incomplete\r\nOutput_file=%s\r\n"
                   "[Evaluation]\r\nCourse_ID=C1\r\nInteractions_file=%s\r\n"
                   % (as_lesson_path(output), as_lesson_path(interactions)))
    earlier = {output: b"[Core]\r\nLesson_Status=passed\r\nScore=77\r\n", interactions: b'"a","b"\r\n"1","2"\r\n'}
    system_param = b"[Core]\r\nStudent_ID=SOMEONE-ELSE\r\n"
    record = 'VNAddInteraction("22/12/26", "10:00:00", "Q1", "O1", "C", "A", "A", "C", "1", "00:00:01")'
    cases = [
        # name, script lines, extra options, exit status, text of the report
        ("a session that runs", ["VNReadComplete()", "VNSetScore(50)", record], [], 0, "existed before launch 1"),
        ("a script that fails half-way", ["VNReadComplete()", "VNSetScore(50)", record, "VNNoSuchFunction()"], [],
         2, "case.vnl:4: unknown function VNNoSuchFunction"),
        ("a script that fails in the first of two launches", ["VNReadComplete()", "VNSetScore(50)", "x := y"],
         ["--launches", "2"], 2, "case.vnl:3: unknown variable y"),
        ("a library that cannot be loaded", ["VNReadComplete()", "VNSetScore(50)"],
         ["--library", os.path.join(bin_dir, "NO-SUCH.U32")], 2, "cannot load the library"),
    ]
    for name, lines, options, want_status, want_text in cases:
        script = os.path.join(folder, "case.vnl")
        with open(script, "w") as file:
            file.write("\n".join(lines) + "\n")
        for path, content in earlier.items():
            with open(path, "wb") as file:
                file.write(content)
        if kind == "windows":
            with open(os.path.join(windows, "PARAM.CMI"), "wb") as file:
                file.write(system_param)
        before = session_folders.work_folders(kind, temp, prefix)
        status, out, err = host("session", script, "--library", vnint32, "--param", param, *options, env=env)
        put_back = {path: open(path, "rb").read() if os.path.exists(path) else None for path in earlier}
        left = [path for path in session_folders.work_folders(kind, temp, prefix) if path not in before]
        problems = []
        if status != want_status or want_text not in out:
            problems.append("status %d (expected %d), report without %r" % (status, want_status, want_text))
        problems += ["%s holds %r, not the earlier session's %r" % (os.path.basename(path), put_back[path], content)
                     for path, content in earlier.items() if put_back[path] != content]
        if left:
            problems.append("work folders left: %s" % left)
        if kind == "windows":
            system_path = os.path.join(windows, "PARAM.CMI")
            kept = open(system_path, "rb").read() if os.path.exists(system_path) else None
            if kept is not None:
                os.remove(system_path)
            if kept != system_param:
                problems.append("the Windows directory's PARAM.CMI holds %r afterwards" % kept)
        report(not problems, "the workspace is put back after " + name,
               "\n".join(problems) + "\n" + out + err)


workspace_restored()

if check_report.failures:
    print("%d failed" % check_report.failures)
sys.exit(1 if check_report.failures else 0)
