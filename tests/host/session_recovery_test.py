#!/usr/bin/python3
"""lessonhost session in a Windows directory that another session uses, and
a session killed (SIGKILL) at every step it takes and at moments spread
over its run: the second session is
refused and the first one's report is its own; whatever a killed session
moved is put back byte for byte by the next session and by
session --recover, and no work folder is left.

The session halts at step N when LESSONHOST_TEST_HALT_AT=N: it says so on
standard error and waits for a line on standard input, so that the test can
kill it there (under Wine the process of lessonhost.exe itself) or let it go
on.

Usage: session_recovery_test.py BUILD_DIR SOURCE_DIR native|windows
"""
import fcntl
import glob
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import check_report  # noqa: E402
from check_report import report  # noqa: E402
import session_folders  # noqa: E402

build, source, kind = sys.argv[1:4]
build = os.path.abspath(build)
source = os.path.abspath(source)
bin_dir = os.path.join(build, "bin")
vnint32 = os.path.join(bin_dir, "VNINT32.U32")
work = os.path.join(build, "host-session-recovery-test")
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
temp = os.path.join(work, "tmp")
os.makedirs(temp)

# Bounds of every wait and loop. They are generous: each wait ends at the
# event it waits for, and only a session that hangs meets the bound.
RUN_SECONDS = 180      # one lessonhost run
HALT_SECONDS = 180     # until a session says it halted or ends
FREE_SECONDS = 60      # until a killed session's lock is free
MOST_TRIES = 8         # runs of a session killed at one moment of its run
MOST_STEPS = 60        # steps of one session
FEWEST_STEPS = 8       # a session with fewer has lost its journal's steps


def host_argv(*args):
    if kind == "windows":
        return [os.path.join(build, "wine-env"), "wine", os.path.join(bin_dir, "lessonhost.exe"), *args]
    return [os.path.join(bin_dir, "lessonhost"), *args]


def environment(halt=None):
    env = dict(os.environ)
    env["TMPDIR"] = temp
    env.pop("LESSONHOST_TEST_HALT_AT", None)
    if halt is not None:
        env["LESSONHOST_TEST_HALT_AT"] = str(halt)
    return env


def host(*args):
    # Files, not pipes: under Wine a helper process may inherit them.
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        status = subprocess.run(host_argv(*args), cwd=work, env=environment(), stdin=subprocess.DEVNULL, stdout=out,
                                stderr=err, timeout=RUN_SECONDS).returncode
        out.seek(0)
        err.seek(0)
        return status, out.read().decode("latin-1"), err.read().decode("latin-1")


def guarded(section, *args):
    """Runs one section of the test; a session that hangs or a lock that is
    not freed ends the section as a failure, and the cleanup still runs."""
    try:
        section(*args)
    except (RuntimeError, subprocess.TimeoutExpired) as error:
        report(False, "%s %s" % (section.__name__, " ".join(str(arg) for arg in args[:1])), str(error))


def wine_prefix():
    return subprocess.run([os.path.join(build, "wine-env"), "sh", "-c", "echo $WINEPREFIX"],
                          stdout=subprocess.PIPE).stdout.decode().strip()  # no Wine process here


PREFIX = wine_prefix() if kind == "windows" else ""
SYSTEM_WINDOWS = os.path.join(PREFIX, "drive_c", "windows") if kind == "windows" else ""


class Halted:
    """A session started with LESSONHOST_TEST_HALT_AT=step. halted() waits
    until it says so or ends; kill() ends it with SIGKILL; resume() lets it
    go on."""

    def __init__(self, step, args):
        self.out = tempfile.TemporaryFile()
        self.err = tempfile.TemporaryFile()
        self.process = subprocess.Popen(host_argv(*args), cwd=work, env=environment(step), stdin=subprocess.PIPE,
                                        stdout=self.out, stderr=self.err)
        self.step = step

    def errors(self):
        self.err.seek(0)
        return self.err.read().decode("latin-1")

    def halted(self):
        """True once the session says it halted at its step, False once it
        has ended without halting. A session that does neither within
        HALT_SECONDS hangs: that is an error, not the end of its steps."""
        deadline = time.monotonic() + HALT_SECONDS
        mark = "halted at step %d" % self.step
        while time.monotonic() < deadline:
            if mark in self.errors():
                return True
            if self.process.poll() is not None:
                # It may have said so just before it ended.
                return mark in self.errors()
            time.sleep(0.02)
        errors = self.errors()
        self.process.kill()
        self.process.wait(timeout=RUN_SECONDS)
        self.close()
        raise RuntimeError("the session neither halted at step %d nor ended in %d s\n%s"
                           % (self.step, HALT_SECONDS, errors))

    def kill(self):
        if kind == "windows":
            # The Unix process is the one that runs lessonhost.exe.
            with open("/proc/%d/cmdline" % self.process.pid, "rb") as file:
                assert b"lessonhost.exe" in file.read().split(b"\0")[0]
        self.process.send_signal(signal.SIGKILL)
        self.process.wait(timeout=RUN_SECONDS)
        self.close()

    def resume(self):
        try:
            self.process.stdin.write(b"\n")
            self.process.stdin.close()
        except BrokenPipeError:
            pass  # it ended without halting
        status = self.process.wait(timeout=RUN_SECONDS)
        self.out.seek(0)
        text = self.out.read().decode("latin-1")
        errors = self.errors()
        self.close()
        return status, text, errors

    def close(self):
        if self.process.stdin and not self.process.stdin.closed:
            try:
                self.process.stdin.close()
            except BrokenPipeError:
                pass
        self.out.close()
        self.err.close()


def wait_until_free(windows):
    """Under Wine the server drops a killed process's lock once it sees the
    process gone, which on a loaded machine takes a while: the next session
    must not meet it still held. A lock still held after FREE_SECONDS is an
    error."""
    path = os.path.join(windows, "LESSONHOST.LCK")
    if kind != "windows" or not os.path.isfile(path):
        return
    deadline = time.monotonic() + FREE_SECONDS
    with open(path, "rb+") as file:
        while time.monotonic() < deadline:
            try:
                fcntl.lockf(file, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 0)
                fcntl.lockf(file, fcntl.LOCK_UN, 1, 0)
                return
            except OSError:
                time.sleep(0.02)
    raise RuntimeError("the lock of a killed session is still held after %d s" % FREE_SECONDS)


def work_folders():
    return session_folders.work_folders(kind, temp, PREFIX)



def read_or_none(path):
    return open(path, "rb").read() if os.path.isfile(path) else None


# ----- The earlier files that a session moves away --------------------------

files = os.path.join(work, "files")
os.makedirs(files)
as_lesson_path = lambda path: "Z:" + path.replace("/", "\\") if kind == "windows" else path
OUTPUT = os.path.join(files, "LESSON.OUT")
INTERACTIONS = os.path.join(files, "INTERACT.CSV")
EARLIER = {OUTPUT: b"[Core]\r\nLesson_Status=passed\r\nScore=77\r\n", INTERACTIONS: b'"a","b"\r\n"1","2"\r\n'}
SYSTEM_PARAM = b"[Core]\r\nStudent_ID=SOMEONE-ELSE\r\n"
PARAM = os.path.join(work, "PARAM.CMI")
with open(PARAM, "w", newline="") as file:
    file.write("[Core]\r\nStudent_ID=S1\r\nLesson_Status=incomplete\r\nOutput_file=%s\r\n"
               "[Evaluation]\r\nCourse_ID=C1\r\nInteractions_file=%s\r\n"
               % (as_lesson_path(OUTPUT), as_lesson_path(INTERACTIONS)))
SCRIPT = os.path.join(work, "lesson.vnl")
with open(SCRIPT, "w") as file:
    file.write('VNReadComplete()\nVNSetScore(50)\n'
               'VNAddInteraction("22/12/26", "10:00:00", "Q1", "O1", "C", "A", "A", "C", "1", "00:00:01")\n')


def lay_out_earlier_files():
    for path, content in EARLIER.items():
        with open(path, "wb") as file:
            file.write(content)
    if kind == "windows":
        with open(os.path.join(SYSTEM_WINDOWS, "PARAM.CMI"), "wb") as file:
            file.write(SYSTEM_PARAM)


def what_is_wrong(windows):
    """What differs from the state before the session: the earlier files,
    the system's PARAM.CMI under Wine, work folders, a journal left."""
    problems = []
    for path, content in EARLIER.items():
        now = read_or_none(path)
        if now != content:
            problems.append("%s holds %r, not the earlier %r" % (os.path.basename(path), now, content))
    if kind == "windows":
        now = read_or_none(os.path.join(SYSTEM_WINDOWS, "PARAM.CMI"))
        if now != SYSTEM_PARAM:
            problems.append("the Windows directory's PARAM.CMI holds %r" % now)
    if work_folders():
        problems.append("work folders left: %s" % work_folders())
    if windows and os.path.exists(os.path.join(windows, "LESSONHOST.JNL")):
        problems.append("the journal is left in %s" % windows)
    return problems


# ----- Killed at every step ------------------------------------------------

def killed_at_every_step(mode, extra, windows):
    """Kills the session at each of its steps in turn, then puts back what
    it left once with the next session and once with session --recover.
    windows: the Windows directory that the test can see afterwards."""
    args = ["session", SCRIPT, "--library", vnint32, "--param", PARAM, "--json", *extra]
    recover = ["session", "--recover", *[word for word in extra]]
    steps = 0
    for step in range(1, MOST_STEPS + 1):
        finished = False
        for way in ("the next session", "session --recover"):
            lay_out_earlier_files()
            session = Halted(step, args)
            if not session.halted():
                status, text, errors = session.resume()
                finished = True
                report(status == 0 and not what_is_wrong(windows), "%s: a session not halted runs" % mode,
                       "status %d\n%s\n%s%s" % (status, what_is_wrong(windows), text, errors))
                break
            session.kill()
            wait_until_free(windows)
            if way == "the next session":
                status, text, errors = host(*args)
                launches = json.loads(text).get("launches", []) if text.startswith("{") else []
                ran = (status == 0 and len(launches) == 1 and launches[0].get("score") == "50" and
                       any("LESSON.OUT existed before launch 1" in warning for warning in launches[0]["warnings"]))
            else:
                status, text, errors = host(*recover)
                ran = status == 0
            problems = what_is_wrong(windows)
            report(ran and not problems, "%s: killed at step %d, put back by %s" % (mode, step, way),
                   "status %d\n%s\n%s%s" % (status, "\n".join(problems), text[:2000], errors))
        if finished:
            break
        steps = step
    report(steps >= FEWEST_STEPS, "%s: the session halts at each of its %d steps" % (mode, steps),
           "a session of one launch that moves two files takes at least %d steps" % FEWEST_STEPS)


if kind == "windows":
    guarded(killed_at_every_step, "temporary work folder", [], SYSTEM_WINDOWS)
    guarded(killed_at_every_step, "kept work folder", ["--keep", os.path.join(work, "kept")], SYSTEM_WINDOWS)
else:
    # Natively the Windows directory of a temporary session is inside its
    # work folder, which the next session finds in the temporary folder.
    guarded(killed_at_every_step, "temporary work folder", [], "")
    guarded(killed_at_every_step, "kept work folder", ["--keep", os.path.join(work, "kept")],
            os.path.join(work, "kept", "windows"))


def killed_at_spread_moments(mode, extra, windows):
    """Without the seam: kills the session after 0, 1/10, ..., 9/10 of the
    time that a whole session takes, which lands inside the steps as well
    as between them; the next session or session --recover, by turns, puts
    back what it left. A load on the machine changes how long a session
    takes: one that ended before its kill is timed, and the moments are
    spread over the shortest session seen in this run, so that each kill
    lands inside a session."""
    args = ["session", SCRIPT, "--library", vnint32, "--param", PARAM, "--json", *extra]
    recover = ["session", "--recover", *extra]
    lay_out_earlier_files()
    start = time.monotonic()
    status, text, errors = host(*args)
    whole = time.monotonic() - start
    report(status == 0 and not what_is_wrong(windows), "%s: a whole session runs" % mode, text + errors)
    for tenth in range(10):
        inside = False
        for _ in range(MOST_TRIES):
            lay_out_earlier_files()
            with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
                start = time.monotonic()
                process = subprocess.Popen(host_argv(*args), cwd=work, env=environment(), stdin=subprocess.DEVNULL,
                                           stdout=out, stderr=err)
                time.sleep(whole * tenth / 10)
                inside = process.poll() is None
                process.send_signal(signal.SIGKILL)
                process.wait(timeout=RUN_SECONDS)
                if not inside:
                    # It ran to its end: as long as that took, which holds
                    # the start of a process besides, is more than a
                    # session; the next try spreads the moments over less.
                    whole = min(whole, time.monotonic() - start) * 0.75
            wait_until_free(windows)
            if inside:
                break
        report(inside, "%s: the kill after %d/10 of a session lands inside one" % (mode, tenth),
               "every one of %d sessions ended before it, the shortest in %.2f s" % (MOST_TRIES, whole))
        way = "the next session" if tenth % 2 == 0 else "session --recover"
        status, text, errors = host(*(args if tenth % 2 == 0 else recover))
        problems = what_is_wrong(windows)
        report(status == 0 and not problems, "%s: killed after %d/10 of a session, put back by %s" % (mode, tenth, way),
               "status %d\n%s\n%s%s" % (status, "\n".join(problems), text[:2000], errors))


if kind == "windows":
    guarded(killed_at_spread_moments, "temporary work folder", [], SYSTEM_WINDOWS)
else:
    guarded(killed_at_spread_moments, "temporary work folder", [], "")
    guarded(killed_at_spread_moments, "kept work folder", ["--keep", os.path.join(work, "kept")],
            os.path.join(work, "kept", "windows"))


# ----- Two sessions in one Windows directory ---------------------------------

def two_sessions_at_once():
    """While one session runs, a second one in the same Windows directory
    (natively: the same kept work folder) is refused with exit 2 and says
    why, at every step of the first; the first one's report is its own."""
    shared = os.path.join(work, "shared")
    script = os.path.join(work, "whoami.vnl")
    with open(script, "w") as file:
        file.write("id := VNGetUserID()\nVNReadComplete()\nVNSetLocation(id)\n")
    first = ["session", script, "--library", vnint32, "--keep", shared, "--student-id", "S-FIRST", "--json"]
    second = ["session", script, "--library", vnint32, "--keep", shared, "--student-id", "S-SECOND", "--json"]
    halted = 0
    for step in range(1, MOST_STEPS + 1):
        session = Halted(step, first)
        if not session.halted():
            session.resume()
            break
        halted = step
        status, text, errors = host(*second)
        refused = status == 2 and "another lessonhost session is using the Windows directory" in text
        first_status, first_text, first_errors = session.resume()
        launches = json.loads(first_text).get("launches", []) if first_text.startswith("{") else []
        own = first_status == 0 and len(launches) == 1 and launches[0].get("location") == "S-FIRST"
        report(refused and own, "a second session while the first halts at step %d is refused" % step,
               "second: status %d\n%s%s\nfirst: status %d\n%s%s" % (status, text, errors, first_status, first_text,
                                                                   first_errors))

    report(halted >= FEWEST_STEPS, "the first session halted at each of its %d steps" % halted)


guarded(two_sessions_at_once)


# ----- Names of the session's files taken ----------------------------------

def names_taken():
    """A folder or a link at the name of the lock file or the journal: the
    session refuses with exit 2 and says what is in the way, and nothing a
    link points at is read, written or made. Under Wine a link to a file
    looks like the file to a Windows program, so only the folder and the
    link to nowhere are cases there."""
    kept = os.path.join(work, "taken")
    windows = SYSTEM_WINDOWS if kind == "windows" else os.path.join(kept, "windows")
    elsewhere = os.path.join(work, "elsewhere")
    os.makedirs(elsewhere, exist_ok=True)
    private = os.path.join(elsewhere, "private")
    nowhere = os.path.join(elsewhere, "nowhere")
    cases = [
        # name, the file's name in the Windows directory, what is put there, the message's part, on Wine too
        ("a folder at the lock's name", "LESSONHOST.LCK", "folder", "LESSONHOST.LCK is a folder", True),
        ("a link to nowhere at the lock's name", "LESSONHOST.LCK", "dangling", "LESSONHOST.LCK", True),
        ("a link to a file at the lock's name", "LESSONHOST.LCK", "link", "LESSONHOST.LCK is a link", False),
        ("a link to a file at the journal's name", "LESSONHOST.JNL", "link", "LESSONHOST.JNL is a link", False),
        ("a folder at the journal's name", "LESSONHOST.JNL", "folder", "LESSONHOST.JNL is a folder", True),
    ]
    script = os.path.join(work, "taken.vnl")
    with open(script, "w") as file:
        file.write("VNReadComplete()\nVNSetScore(50)\n")
    for name, file_name, what, message, on_wine in cases:
        if kind == "windows" and not on_wine:
            continue
        os.makedirs(windows, exist_ok=True)
        path = os.path.join(windows, file_name)
        if os.path.isfile(path) and not os.path.islink(path):
            os.remove(path)
        with open(private, "wb") as file:
            file.write(b"private\n")
        if what == "folder":
            os.makedirs(path)
        elif what == "dangling":
            os.symlink(nowhere, path)
        else:
            os.symlink(private, path)
        try:
            status, text, errors = host("session", script, "--library", vnint32, "--keep", kept)
        finally:
            if what == "folder":
                os.rmdir(path)
            else:
                os.remove(path)
        untouched = read_or_none(private) == b"private\n" and not os.path.lexists(nowhere)
        report(status == 2 and message in text and untouched, "session refuses " + name,
               "status %d, expected 2 and %r\n%s%s\nthe link's target untouched: %s" % (status, message, text, errors,
                                                                                     untouched))


names_taken()


# ----- Nothing of Wine's left running ---------------------------------------

def no_wine_process_left():
    """No lessonhost.exe of this prefix runs on: a killed session's process
    is gone, and with it what the Wine server kept for it."""
    left = []
    for entry in glob.glob("/proc/[0-9]*"):
        try:
            command = open(os.path.join(entry, "cmdline"), "rb").read().split(b"\0")[0]
            environ = open(os.path.join(entry, "environ"), "rb").read().split(b"\0")
        except OSError:
            continue
        if b"lessonhost.exe" in command and ("WINEPREFIX=" + PREFIX).encode() in environ:
            left.append(int(os.path.basename(entry)))
    for pid in left:
        os.kill(pid, signal.SIGKILL)
    report(not left, "no lessonhost.exe of the prefix runs on", "left: %s" % left)


if kind == "windows":
    no_wine_process_left()
    for name in ("PARAM.CMI", "LESSONHOST.LCK"):
        path = os.path.join(SYSTEM_WINDOWS, name)
        if os.path.isfile(path) and not os.path.islink(path):
            os.remove(path)

shutil.rmtree(work, ignore_errors=True)
if check_report.failures:
    print("%d failed" % check_report.failures)
sys.exit(1 if check_report.failures else 0)
