#!/usr/bin/python3
"""The second half of the reader checks: reads every output file that
lesson_files_test left in the work folder with three readers a course
system may use, and compares what each finds with the case's NAME.expect.

- Python's configparser, set up for AICC files: no interpolation, "=" the
  only delimiter, no comment prefixes, lines without "=" allowed.
- Go's gopkg.in/ini.v1 (the ini_reader program), the free-text sections raw.
- A plain AICC line reader: a header is a line whose first character after
  blanks is "[", a key line splits at its first "=".

Each must see the [Core] values the lesson set and exactly the sections it
wrote. The AICC reader also takes the suspend data as a course system that
knows the escape would: the body lines between the header and the next
header, the line break before that header dropped, one "\\" taken off each
line that is "\\"s, white space (space, tab, VT, FF, Ctrl-Z, 0x1C-0x1F and
every byte from 0x80 on) and "[".

Usage: check_readers.py GO_READER WORK_DIR
"""
import configparser
import os
import re
import subprocess
import sys

BLANKS = " \t"


def parse_expect(path):
    expected = {"sections": set(), "core": {}, "status": None, "data": None}
    with open(path, encoding="ascii") as lines:
        for line in lines:
            kind, _, rest = line.rstrip("\n").partition(" ")
            fields = rest.split(" ")
            if kind == "section":
                expected["sections"].add(bytes.fromhex(fields[0]).decode("latin-1"))
            elif kind == "core":
                name = bytes.fromhex(fields[0]).decode("latin-1")
                expected["core"][name] = bytes.fromhex(fields[1] if len(fields) > 1 else "").decode("latin-1")
            elif kind == "status":
                expected["status"] = fields[0]
            elif kind == "data":
                expected["data"] = bytes.fromhex(fields[0]).decode("latin-1")
    return expected


class AiccConfigParser(configparser.ConfigParser):
    """configparser without continuation lines, which AICC files do not
    have: an indented line is a line of its own (unchanged, an indented
    line after a line without "=" makes Python's parser fail)."""
    NONSPACECRE = re.compile(r"^")


def read_configparser(path):
    """Gives (sections, core, lines it skipped). Lines that configparser
    cannot take (free text that starts with "=") are skipped and reported,
    as a lenient course system would; everything else is read."""
    parser = AiccConfigParser(strict=False, interpolation=None, delimiters=("=",),
                              comment_prefixes=(), inline_comment_prefixes=(), allow_no_value=True)
    skipped = []
    with open(path, encoding="latin-1") as source:
        try:
            parser.read_file(source)
        except configparser.ParsingError as error:
            skipped = [line for _, line in error.errors]
    sections = [name.lower() for name in parser.sections()]
    if parser.defaults():
        sections.append("default")
    core = {}
    for name in parser.sections():
        if name.lower() == "core":
            core.update(parser.items(name, raw=True))
    return sections, core, skipped


def read_go(program, paths):
    """Runs the Go reader once over all files; gives path -> (sections, core)
    or path -> error text."""
    output = subprocess.run([program] + paths, check=True, capture_output=True).stdout.decode("latin-1")
    results, current = {}, None
    for line in output.splitlines():
        kind, _, rest = line.partition(" ")
        if kind == "F":
            current = rest
            results[current] = ([], {})
        elif kind == "E":
            results[current] = bytes.fromhex(rest).decode("latin-1")
        elif kind == "S":
            results[current][0].append(bytes.fromhex(rest).decode("latin-1"))
        elif kind == "K":
            name, _, value = rest.partition(" ")
            results[current][1][bytes.fromhex(name).decode("latin-1")] = bytes.fromhex(value).decode("latin-1")
    return results


def aicc_lines(text):
    """The lines of the file with the break that ends each, as (line, break)."""
    return [(m.group(1), m.group(2)) for m in re.finditer(r"([^\r\n]*)(\r\n|\r|\n|$)", text) if m.group(0)]


def header_name(stripped):
    """The name of a header line that starts with "[": up to its last "]"."""
    close = stripped.rfind("]")
    return (stripped[1:close] if close > 0 else stripped[1:]).strip(BLANKS).lower()


def read_aicc(path):
    with open(path, "rb") as source:
        text = source.read().decode("latin-1")
    sections, core, bodies, current = [], {}, {}, None
    for line, _ in aicc_lines(text):
        stripped = line.lstrip(BLANKS)
        if stripped.startswith("["):
            current = header_name(stripped)
            sections.append(current)
            bodies.setdefault(current, [])
            continue
        if current is not None:
            bodies[current].append(line)
        if current == "core" and "=" in line:
            name, _, value = line.partition("=")
            core[name.strip(BLANKS).lower()] = value.strip(BLANKS)
    return sections, core, bodies, text


def aicc_suspend_data(text):
    """The body of [Core_Lesson] as the escape documents it: the bytes from
    the line after its header to the next header line, less the line break
    before that header; breaks as CR; one marker taken off escaped lines."""
    lines = aicc_lines(text)
    body, inside = [], False
    for line, brk in lines:
        if line.lstrip(BLANKS).startswith("["):
            if inside:
                if body:
                    body[-1] = (body[-1][0], "")
                break
            inside = header_name(line.lstrip(BLANKS)) == "core_lesson"
            continue
        if inside:
            body.append((line, brk))
    out = ""
    for line, brk in body:
        if re.match(r"\\+[ \t\v\f\x1a\x1c-\x1f\x80-\xff]*\[", line):
            line = line[1:]
        out += line + ("\r" if brk else "")
    return out


def main():
    go_reader, work = sys.argv[1], sys.argv[2]
    names = sorted(name[:-len(".expect")] for name in os.listdir(work) if name.endswith(".expect"))
    if not names:
        print("no cases in " + work + ": lesson_files_test writes them")
        return 1
    paths = [os.path.join(work, name + ".out") for name in names]
    go_results = read_go(go_reader, paths)
    failures = 0
    for name, path in zip(names, paths):
        expected = parse_expect(os.path.join(work, name + ".expect"))
        aicc_sections, aicc_core, _, text = read_aicc(path)
        readers = {"aicc": (aicc_sections, aicc_core)}
        try:
            sections, core, skipped = read_configparser(path)
            readers["configparser"] = (sections, core)
        except configparser.Error as error:
            readers["configparser"] = "refused the file: " + str(error)
            skipped = []
        readers["go-ini"] = go_results.get(path, "no result")
        problems = []
        for reader, result in readers.items():
            if isinstance(result, str):
                problems.append(reader + " " + result)
                continue
            sections, core = result
            if set(sections) != expected["sections"]:
                problems.append(("%s sees the sections %s, the lesson wrote %s" %
                                 (reader, sorted(set(sections)), sorted(expected["sections"])))[:400])
            for key, value in expected["core"].items():
                if core.get(key) != value:
                    problems.append("%s reads %s=%r, the lesson set %r" % (reader, key, core.get(key), value))
            status = core.get("lesson_status") or ""
            if expected["status"] and status[:1].upper() != expected["status"]:
                problems.append("%s reads Lesson_Status=%r, the lesson set %s" % (reader, status, expected["status"]))
        if expected["data"] is not None and aicc_suspend_data(text) != expected["data"]:
            problems.append("the suspend data reads back as %r, the lesson stored %r" %
                            (aicc_suspend_data(text)[:200], expected["data"][:200]))
        print(("FAILED " if problems else "ok     ") + name)
        if skipped:
            print("    (configparser skipped %d free-text lines it cannot parse: %s)" %
                  (len(skipped), ", ".join(skipped)[:100]))
        for problem in problems:
            print("    " + problem)
        failures += bool(problems)
    print("%d of %d output files read as written by every reader" % (len(names) - failures, len(names)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
