#!/usr/bin/python3
"""lessonhost run - in a terminal, as a person uses it: each line is typed
only after the answer to the previous one has appeared, so a result that
waits for the end of the input fails the test. A wrong line prints its
error and the next line still works; the objective table and the handshake
carry over from line to line.

Usage: interactive_test.py BUILD_DIR native|windows
"""
import os
import pty
import re
import select
import shutil
import sys
import tempfile
import termios
import time

# Wine's console draws on a terminal with cursor controls: a blank as "erase,
# one to the right", and the cursor hidden and shown around every change.
WINE_BLANK = re.compile(r"\x1b\[K\x1b\[1C")
CONTROLS = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]")
PROMPT = r"> ?"

build, kind = sys.argv[1], sys.argv[2]
bin_dir = os.path.join(build, "bin")


def host_command(*args):
    if kind == "windows":
        return [os.path.join(build, "wine-env"), "wine", os.path.join(bin_dir, "lessonhost.exe"), *args]
    return [os.path.join(bin_dir, "lessonhost"), *args]


class Terminal:
    def __init__(self, argv, env):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execvpe(argv[0], argv, env)
        self.seen = ""

    def expect(self, pattern, timeout=60):
        """Waits until the output since the last match holds the pattern."""
        deadline = time.time() + timeout
        while True:
            match = re.search(pattern, self.seen)
            if match:
                self.seen = self.seen[match.end():]
                return match
            left = deadline - time.time()
            if left <= 0:
                raise AssertionError("no %r in the terminal; it shows %r" % (pattern, self.seen))
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    data = os.read(self.fd, 4096)
                except OSError:
                    data = b""
                if not data:
                    raise AssertionError("lessonhost ended; waiting for %r after %r" % (pattern, self.seen))
                text = WINE_BLANK.sub(" ", data.decode("latin-1"))
                self.seen += CONTROLS.sub("", text).replace("\r", "")

    def type(self, line):
        """Types a line once lessonhost asks for one."""
        self.expect(PROMPT)
        self.wait_for_reader()
        os.write(self.fd, line.encode() + b"\r")

    def wait_for_reader(self):
        # Wine's console switches the terminal to raw mode when the program
        # starts to read; a line typed before that would be taken as typed
        # ahead in cooked mode. A person sees the prompt and the cursor; the
        # test watches the terminal's mode.
        if kind != "windows":
            return
        deadline = time.time() + 60
        while termios.tcgetattr(self.fd)[3] & termios.ICANON:
            if time.time() > deadline:
                raise AssertionError("the console never started to read")
            time.sleep(0.05)

    def finish(self):
        # The end of the input: Ctrl-D on a terminal; Wine's console keeps
        # Ctrl-Z for itself, so there Ctrl-D and Enter.
        self.expect(PROMPT)
        self.wait_for_reader()
        os.write(self.fd, b"\x04\r" if kind == "windows" else b"\x04")
        deadline = time.time() + 60
        while time.time() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                return os.waitstatus_to_exitcode(status)
            try:
                ready, _, _ = select.select([self.fd], [], [], 0.2)
                if ready:
                    os.read(self.fd, 4096)
            except OSError:
                pass
        raise AssertionError("lessonhost did not end at the end of its input")


failures = 0


def check(name, function):
    global failures
    try:
        function()
        print("ok: " + name)
    except AssertionError as problem:
        print("FAILED: %s: %s" % (name, problem))
        failures += 1


def fixture_session():
    terminal = Terminal(host_command("run", "-", "--library", os.path.join(build, "test-bin", "FIXTURE.U32")), dict(os.environ))
    terminal.type("a := FixDigits(1, 2, 3)")
    terminal.expect(r"a = 123\n")
    terminal.type("b := FixNope(a)")
    terminal.expect(r"-:2: unknown function FixNope")
    terminal.type('FixSend(WindowHandle, "e:=\\"sent\\"")')
    terminal.expect(r'e = "sent"\n')
    terminal.type("-- a comment, and then the variable of line 1")
    terminal.type("c := FixDigits(a, 0, 0)")
    terminal.expect(r"c = 12300\n")
    status = terminal.finish()
    assert status == 1, "exit status %d after a wrong line, not 1" % status


def lesson_session():
    # The handshake and the objective table of one library instance carry
    # over between typed lines.
    work = tempfile.mkdtemp(prefix="lessonhost-interactive-")
    try:
        typed_lesson_session(work)
    finally:
        if os.environ.get("LESSON_KEEP_TEST_FILES", "0") in ("", "0"):
            shutil.rmtree(work, ignore_errors=True)


def typed_lesson_session(work):
    env = dict(os.environ)
    if kind == "windows":
        prefix = os.popen(os.path.join(build, "wine-env") + " sh -c 'echo $WINEPREFIX'").read().strip()
        windows = os.path.join(prefix, "drive_c", "windows")
        lesson_dir = "Z:" + work.replace("/", "\\")
    else:
        windows = os.path.join(work, "windows")
        os.makedirs(windows)
        env["WINDIR"] = windows
        lesson_dir = work
    with open(os.path.join(windows, "PARAM.CMI"), "w", newline="\r\n") as param:
        param.write("[Core]\nStudent_ID=S7\nOutput_file=%s\n[Objectives_Status]\nJ_ID.04=OBJ-A\nJ_ID.09=OBJ-B\n"
                    % os.path.join(lesson_dir, "LESSON.OUT").replace("/", "\\" if kind == "windows" else "/"))
    terminal = Terminal(host_command("run", "-", "--library", os.path.join(bin_dir, "VNINT32.U32")), env)
    terminal.type("n := VNGetObjCount()")
    terminal.expect(r"n = 2\n")
    terminal.type("VNReadComplete()")
    terminal.type("id := VNGetUserID()")
    terminal.expect(r'id = ""\n')
    terminal.type('VNSetObj(2, "OBJ-B", 70, "passed", 0, 0, 0, 0)')
    terminal.type("VNSetScore(70)")
    status = terminal.finish()
    assert status == 0, "exit status %d, not 0" % status
    output = open(os.path.join(work, "LESSON.OUT"), "rb").read().decode("latin-1")
    assert "J_ID.09=OBJ-B" in output and "Score=70" in output, "the output file holds %r" % output
    assert not os.path.exists(os.path.join(windows, "PARAM.CMI")), "PARAM.CMI is still there after the handshake"


check("typed lines against the host's test library", fixture_session)
check("typed lines against VNINT32 keep the handshake and the objective table", lesson_session)
sys.exit(1 if failures else 0)
