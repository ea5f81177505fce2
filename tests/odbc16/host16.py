"""Runs the 16-bit test host (HOST16.EXE) under Wine: writes its list of
calls, runs it with a time limit and reads back what it recorded. The record
formats are those described at the top of odbc16/test_host/test_host.asm.
"""
import os
import struct
import subprocess
import tempfile


class HostError(Exception):
    pass


# The argument that stands for the word result of the last call that gave
# one (a connection handle from ODBCOpen).
LAST_WORD = object()


class Calls:
    """A list of calls for the host, built one record at a time."""

    def __init__(self):
        self.data = bytearray()

    def load(self, path):
        self._counted(b"L", path)
        return self

    def find(self, name):
        self._counted(b"F", name)
        return self

    def start(self, command):
        """Starts a program as a second task of the same 16-bit system."""
        self._counted(b"P", command)
        return self

    def wait(self, seconds):
        """Yields until no other instance of the host runs, at most seconds."""
        self.data += b"Y" + struct.pack("<H", seconds)
        return self

    def ticks(self):
        self.data += b"T"
        return self

    def call(self, result, *arguments, quiet=False):
        """arguments: ints are words, bytes or str are strings, None is the
        window, LAST_WORD the word result of the last call that gave one.
        quiet: a string result's bytes stay out of the output (its length
        is kept)."""
        self.data += (b"c" if quiet else b"C") + result.encode() + bytes([len(arguments)])
        for argument in arguments:
            if argument is None:
                self.data += b"H"
            elif argument is LAST_WORD:
                self.data += b"R"
            elif isinstance(argument, int):
                self.data += b"W" + struct.pack("<H", argument & 0xFFFF)
            else:
                text = argument.encode("latin-1") if isinstance(argument, str) else argument
                self.data += b"S" + struct.pack("<H", len(text) + 1) + text + b"\0"
        return self

    def _counted(self, letter, text):
        text = text.encode("latin-1") + b"\0"
        self.data += letter + struct.pack("<H", len(text)) + text


def parse(out):
    """The host's records as tuples: ('L', result), ('F', address),
    ('T', ticks), ('R', letter, value, left) with value (handle, flags,
    bytes) for S and left the bytes of arguments that the callee did not remove
    ('r' for a quiet call: the length in place of the bytes), ('A', word14, text), ('E',) and ('X', code)."""
    records, at = [], 0
    while at < len(out):
        letter = chr(out[at])
        at += 1
        if letter == "L":
            records.append(("L", struct.unpack_from("<H", out, at)[0]))
            at += 2
        elif letter in "PY":
            records.append((letter, struct.unpack_from("<H", out, at)[0]))
            at += 2
        elif letter in "FT":
            records.append((letter, struct.unpack_from("<I", out, at)[0]))
            at += 4
        elif letter in "Rr":
            kind = chr(out[at])
            left = struct.unpack_from("<H", out, at + 1)[0]
            at += 3
            if kind == "W":
                value = struct.unpack_from("<H", out, at)[0]
                at += 2
            elif kind == "L":
                value = struct.unpack_from("<i", out, at)[0]
                at += 4
            elif kind == "S":
                handle, flags, length = struct.unpack_from("<3H", out, at)
                at += 6
                if letter == "R":
                    value = (handle, flags, out[at:at + length])
                    at += length
                else:
                    value = (handle, flags, length)
            else:
                value = None
            records.append((letter, kind, value, left))
        elif letter == "A":
            word14, length = struct.unpack_from("<2H", out, at)
            at += 4
            records.append(("A", word14, out[at:at + length]))
            at += length
        elif letter == "E":
            records.append(("E",))
        elif letter == "X":
            records.append(("X", out[at] if at < len(out) else None))
            at += 1
        else:
            raise HostError("unknown record %r at byte %d of the host's output" % (letter, at - 1))
    return records


def windows_path(path):
    """The Windows name of a file: on the drive that the test prefix gives its
    folder (B: and T: for the 16-bit folders, whose Z: names may pass the 127
    characters a 16-bit program takes), else on Z:."""
    path = os.path.abspath(path)
    for letter, root in prefix_drives(path):
        if path == root or path.startswith(root + os.sep):
            return letter.upper() + ":" + ("\\" + os.path.relpath(path, root).replace("/", "\\")
                                            if path != root else "\\")
    return "Z:" + path.replace("/", "\\")


def prefix_drives(path):
    """The drives other than C: and Z: of the Wine prefix of the build tree
    that holds path, as (letter, folder) pairs."""
    folder = os.path.dirname(path)
    while True:
        devices = os.path.join(folder, "wineprefix", "dosdevices")
        if os.path.isdir(devices):
            return [(name[0], os.path.realpath(os.path.join(devices, name))) for name in sorted(os.listdir(devices))
                    if len(name) == 2 and name[1] == ":" and name[0] not in "cz"]
        parent = os.path.dirname(folder)
        if parent == folder:
            return []
        folder = parent


def short_name(path, cwd):
    """The shorter of a file's absolute Windows name and its name relative to
    the folder the host runs in, where it lies inside that folder: a 16-bit
    command tail holds at most 127 characters."""
    relative = os.path.relpath(path, cwd or os.getcwd())
    absolute = windows_path(path)
    if relative.startswith(os.pardir):
        return absolute
    relative = relative.replace("/", "\\")
    return relative if len(relative) < len(absolute) else absolute


def work_folder(build, prefix):
    """A new folder for a test's files: among the 16-bit test programs where
    they are built, whose drive (T:) keeps the names that the 16-bit host is
    given short; in the build tree otherwise (the native build)."""
    programs = os.path.join(build, "test-bin", "16")
    return tempfile.mkdtemp(prefix=prefix, dir=programs if os.path.isdir(programs) else build)


def host_path(build):
    return os.path.join(build, "test-bin", "16", "HOST16.EXE")


def write_calls(build, calls, work, name):
    """Writes the calls for a host that another host starts in the folder
    work (its current folder); the command line that starts it. The names
    are relative, as a 16-bit command tail holds at most 127 characters."""
    with open(os.path.join(work, name + ".in"), "wb") as f:
        f.write(bytes(calls.data) + b"Q")
    return "%s %s.in %s.out" % (windows_path(host_path(build)), name, name)


def read_output(work, name):
    path = os.path.join(work, name + ".out")
    return parse(open(path, "rb").read()) if os.path.exists(path) else None


def run(build, calls, work, timeout=120, name="host16", cwd=None, launcher=None):
    """Runs the host on the calls in the folder work (cwd: the folder it
    runs in, where Windows looks for a library's imports first); the parsed
    records. A host that does not finish in time is killed and reported.
    launcher: how Wine is started, by default through the build's wine-env
    (its prefix of the tests)."""
    calls_path = os.path.join(work, name + ".in")
    out_path = os.path.join(work, name + ".out")
    with open(calls_path, "wb") as f:
        f.write(bytes(calls.data) + b"Q")
    if os.path.exists(out_path):
        os.remove(out_path)
    argv = (launcher or [os.path.join(build, "wine-env"), "wine"]) + [host_path(build),
            short_name(calls_path, cwd), short_name(out_path, cwd)]
    with tempfile.TemporaryFile() as log:
        process = subprocess.Popen(argv, stdout=log, stderr=log, cwd=cwd, start_new_session=True)
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, 9)
            process.wait()
            raise HostError("the 16-bit host did not finish in %d s" % timeout)
        log.seek(0)
        text = log.read().decode("latin-1")
    if not os.path.exists(out_path):
        raise HostError("the 16-bit host wrote nothing (status %d)\n%s" % (process.returncode, text))
    records = parse(open(out_path, "rb").read())
    return records
