#!/usr/bin/python3
"""The second half of the reader checks: reads every output file that
lesson_files_test left in the work folder with the readers that
docs/file-formats.md names, in the settings it gives, and compares what each
finds with the case's NAME.expect.

- Python's configparser: no interpolation, "=" the only delimiter, no
  comment prefixes, keys without values allowed, repeated names allowed.
  It must read every file whole, no line skipped.
- Go's gopkg.in/ini.v1 (the ini_reader program): the free-text sections
  unparsed, no inline comments, no continuation lines.
- PHP's parse_ini_string (ini_reader.php), with sections, in both scanner
  modes. PHP refuses a file whose free text holds what its syntax forbids;
  it must never misread one, and must read the cases built to be readable.
  The normal scanner reads key values with PHP's own syntax, so only plain
  values are compared in that mode.
- A plain AICC line reader: a header is a line whose first character after
  blanks is "[", a key line splits at its first "=".

Each reader that reads a file must see the [Core] values the lesson set and
exactly the sections it wrote. The AICC reader also takes the suspend data
as a course system that knows the escape would (see suspend_data below).

Usage: check_readers.py GO_READER PHP WORK_DIR
"""
import configparser
import os
import re
import subprocess
import sys

BLANKS = " \t"


def parse_expect(path):
    expected = {"sections": set(), "core": {}, "status": None, "data": None, "php": False, "comments": []}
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
            elif kind == "php":
                expected["php"] = True
            elif kind == "data":
                expected["data"] = bytes.fromhex(fields[0]).decode("latin-1")
            elif kind == "comment":
                text = bytes.fromhex(fields[1] if len(fields) > 1 else "").decode("latin-1")
                expected["comments"].append((int(fields[0]), text))
    return expected


def read_configparser(path):
    """Gives (sections, core) as configparser reads the file in the settings
    of docs/file-formats.md; raises configparser.Error when it refuses it."""
    parser = configparser.ConfigParser(interpolation=None, delimiters=("=",), comment_prefixes=(),
                                       inline_comment_prefixes=(), allow_no_value=True, strict=False)
    with open(path, encoding="latin-1") as source:
        parser.read_file(source)
    sections = [name.lower() for name in parser.sections()]
    if parser.defaults():
        sections.append("default")
    core = {}
    for name in parser.sections():
        if name.lower() == "core":
            core.update(parser.items(name, raw=True))
    return sections, core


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


def read_php(php, program, paths):
    """Runs the PHP reader once over all files; gives (path, mode) ->
    (sections, core) or (path, mode) -> error text."""
    output = subprocess.run([php, program] + paths, check=True, capture_output=True).stdout.decode("latin-1")
    results, current = {}, None
    for line in output.splitlines():
        kind, _, rest = line.partition(" ")
        if kind == "F":
            path, _, mode = rest.rpartition(" ")
            current = (path, mode)
            results[current] = ([], {})
        elif kind == "E":
            results[current] = bytes.fromhex(rest).decode("latin-1")
        elif kind == "S":
            results[current][0].append(bytes.fromhex(rest).decode("latin-1").lower())
        elif kind == "K":
            name, _, value = rest.partition(" ")
            results[current][1][bytes.fromhex(name).decode("latin-1").lower()] = bytes.fromhex(value).decode("latin-1")
    return results


def php_plain(value):
    """True for a value that PHP's normal scanner gives back as it stands."""
    return (re.fullmatch(r"[A-Za-z0-9 _.,:/\\+*<>?#%@-]*", value) is not None and
            value.strip(BLANKS).lower() not in ("yes", "no", "true", "false", "on", "off", "none", "null"))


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
    sections, core, current = [], {}, None
    for line, _ in aicc_lines(text):
        stripped = line.lstrip(BLANKS)
        if stripped.startswith("["):
            current = header_name(stripped)
            sections.append(current)
            continue
        if current == "core" and "=" in line:
            name, _, value = line.partition("=")
            core[name.strip(BLANKS).lower()] = value.strip(BLANKS)
    return sections, core, text


# White space as some reader skips it at the start of a line.
WHITE = re.compile(r"[ \t\v\f\x1a\x1c-\x1f\x80-\xff]")


def marker_form(line, edge):
    """The "\\" form: backslashes, then white space, "[" or "=", or nothing
    at all on the first or the last line."""
    rest = line.lstrip("\\")
    return edge if rest == "" else WHITE.match(rest) is not None or rest[0] in "[="


def comment_form(line):
    """The ";" form: behind the semicolons, the header form behind
    backslashes and white space, a tab before blanks and "[", or a quote
    after the first "=" or "["."""
    rest = line.lstrip(";")
    if re.match(r"\\*[ \t\v\f\x1a\x1c-\x1f\x80-\xff]*\[", rest):
        return True
    if re.search(r"\t[ \t]*\[", rest):
        return True
    start = re.search(r"[=\[]", rest)
    return start is not None and re.search(r"[\"']", rest[start.end():]) is not None


def suspend_data(text):
    """The body of [Core_Lesson] as docs/file-formats.md tells a course system
    to read it: the lines from the one after its header to the next header
    line, blank lines (spaces and tabs only) at both ends dropped, one ";"
    taken off a line of the ";" form, then one "\\" off what is left where it
    has the "\\" form; the lines joined by CR."""
    body, inside = [], False
    for line, _ in aicc_lines(text):
        if line.lstrip(BLANKS).startswith("["):
            if inside:
                break
            inside = header_name(line.lstrip(BLANKS)) == "core_lesson"
            continue
        if inside:
            body.append(line)
    while body and body[0].strip(BLANKS) == "":
        body.pop(0)
    while body and body[-1].strip(BLANKS) == "":
        body.pop()
    out = []
    for number, line in enumerate(body):
        edge = number == 0 or number == len(body) - 1
        if line.startswith(";") and comment_form(line):
            line = line[1:]
        if line.startswith("\\") and marker_form(line, edge):
            line = line[1:]
        out.append(line)
    return "\r".join(out)


COMMENT_RECORD = re.compile(r"<(-?[0-9]+)>(.*)")


def comment_records(text):
    """The records of [comments] as docs/file-formats.md tells a course
    system to read them: a list in file order, never keyed by number, since
    numbers repeat. Each non-blank line of the section is one record: its
    number between the leading "<" and ">", its text up to the first
    "<e.n>" of that number, each "<cr>" a line break (CR)."""
    records, inside = [], False
    for line, _ in aicc_lines(text):
        if line.lstrip(BLANKS).startswith("["):
            inside = header_name(line.lstrip(BLANKS)) == "comments"
            continue
        if not inside or line.strip(BLANKS) == "":
            continue
        match = COMMENT_RECORD.match(line)
        if not match:
            records.append((None, line))
            continue
        number = match.group(1)
        body = match.group(2)
        end = body.find("<e." + number + ">")
        records.append((int(number), (body if end < 0 else body[:end]).replace("<cr>", "\r")))
    return records


def compare(reader, result, expected, plain_only=False):
    """The problems of one reader's view of one file."""
    problems = []
    sections, core = result
    if set(sections) != expected["sections"]:
        problems.append(("%s sees the sections %s, the lesson wrote %s" %
                         (reader, sorted(set(sections)), sorted(expected["sections"])))[:400])
    for key, value in expected["core"].items():
        if plain_only and not php_plain(value):
            continue
        if core.get(key) != value:
            problems.append("%s reads %s=%r, the lesson set %r" % (reader, key, core.get(key), value))
    status = core.get("lesson_status") or ""
    if expected["status"] and status[:1].upper() != expected["status"]:
        problems.append("%s reads Lesson_Status=%r, the lesson set %s" % (reader, status, expected["status"]))
    return problems


def main():
    go_reader, php, work = sys.argv[1], sys.argv[2], sys.argv[3]
    php_reader = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ini_reader.php")
    names = sorted(name[:-len(".expect")] for name in os.listdir(work) if name.endswith(".expect"))
    if not names:
        print("no cases in " + work + ": lesson_files_test writes them")
        return 1
    paths = [os.path.join(work, name + ".out") for name in names]
    go_results = read_go(go_reader, paths)
    php_results = read_php(php, php_reader, paths)
    failures = 0
    php_read = {"normal": 0, "raw": 0}
    for name, path in zip(names, paths):
        expected = parse_expect(os.path.join(work, name + ".expect"))
        aicc_sections, aicc_core, text = read_aicc(path)
        problems = compare("aicc", (aicc_sections, aicc_core), expected)
        try:
            problems += compare("configparser", read_configparser(path), expected)
        except configparser.Error as error:
            problems.append(("configparser refused the file: " + str(error))[:400])
        go = go_results.get(path, "no result")
        problems += ["go-ini " + go] if isinstance(go, str) else compare("go-ini", go, expected)
        refused = []
        for mode in ("normal", "raw"):
            php_result = php_results.get((path, mode), "no result")
            if isinstance(php_result, str):
                refused.append(mode)
                if expected["php"]:
                    problems.append("php %s refused the file: %s" % (mode, php_result))
                continue
            php_read[mode] += 1
            problems += compare("php " + mode, php_result, expected, plain_only=mode == "normal")
        if expected["data"] is not None and suspend_data(text) != expected["data"]:
            problems.append("the suspend data reads back as %r, the lesson stored %r" %
                            (suspend_data(text)[:200], expected["data"][:200]))
        if comment_records(text) != expected["comments"]:
            problems.append("the comments read back as %r, the lesson wrote %r" %
                            (comment_records(text)[:10], expected["comments"][:10]))
        print(("FAILED " if problems else "ok     ") + name)
        if refused:
            print("    (php refused the file in %s mode: its free text holds what PHP's syntax forbids)" %
                  " and ".join(refused))
        for problem in problems:
            print("    " + problem)
        failures += bool(problems)
    print("%d of %d output files read as written by every reader; php read %d (normal) and %d (raw), "
          "refused the others" % (len(names) - failures, len(names), php_read["normal"], php_read["raw"]))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
