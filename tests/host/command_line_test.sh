#!/bin/sh
# lessonhost's command line: exit statuses, what it prints, and the messages
# of its errors, against the host's test library FIXTURE.U32.
#
# Usage: command_line_test.sh BUILD_DIR SOURCE_DIR native|windows
set -u
build=$1
source=$2
kind=$3
work="$build/host-cli-test"
rm -rf "$work"
mkdir -p "$work"

if [ "$kind" = windows ]; then
    host() { "$build/wine-env" wine "$build/bin/lessonhost.exe" "$@"; }
else
    host() { "$build/bin/lessonhost" "$@"; }
fi
fixture="$build/test-bin/FIXTURE.U32"
failures=0

# expect STATUS STDOUT STDERR-PART -- ARGS...: runs lessonhost with ARGS and
# checks its exit status, its whole output and a part of its error message.
expect() {
    want_status=$1 want_out=$2 want_err=$3
    shift 4
    host "$@" >"$work/out" 2>"$work/err"
    status=$?
    out=$(cat "$work/out")
    err=$(cat "$work/err")
    if [ "$status" != "$want_status" ] || [ "$out" != "$want_out" ] ||
        { [ -n "$want_err" ] && case "$err" in *"$want_err"*) false ;; *) true ;; esac; }; then
        echo "FAILED: lessonhost $*"
        echo "  status $status (expected $want_status)"
        echo "  output [$out] (expected [$want_out])"
        echo "  errors [$err] (expected a part [$want_err])"
        failures=$((failures + 1))
    else
        echo "ok: lessonhost $*"
    fi
}

expect 0 "$(cat "$source/tests/host/expected/fixture-catalogue.txt")" "" -- catalogue "$fixture"
expect 1 "" "the catalogue lists FixGone but the library does not export it" -- catalogue "$build/test-bin/BROKEN.U32"
expect 1 "" "cannot load the library" -- catalogue "$build/test-bin/NO-SUCH.U32"

# The real libraries: every catalogue entry checked and listed.
for library in VNINT32.U32:49 SQLGATE.U32:3; do
    name=${library%:*} count=${library#*:}
    listed=$(host catalogue "$build/bin/$name" 2>"$work/err" | grep -c '^[A-Za-z]')
    if [ "$listed" = "$count" ]; then
        echo "ok: lessonhost catalogue $name lists $count functions"
    else
        echo "FAILED: lessonhost catalogue $name lists $listed functions, not $count: $(cat "$work/err")"
        failures=$((failures + 1))
    fi
done

expect 0 "123" "" -- call "$fixture" FixDigits 1 2 3
expect 0 "-100" "" -- call "$fixture" FixDigits -1 0 0
expect 0 '"tab\there, \"quoted\" \\ back"' "" -- call "$fixture" FixEcho 'tab	here, "quoted" \ back'
expect 0 "null" "" -- call "$fixture" FixNothing
expect 0 "0" "" -- call "$fixture" FixNextWord 65535
expect 1 "" "argument 1 of FixNextWord must lie between 0 and 65535" -- call "$fixture" FixNextWord 65536
expect 1 "" "argument 2 of FixDigits must be a decimal integer, not \"2x\"" -- call "$fixture" FixDigits 1 2x 3
expect 1 "" "FixDigits takes 3 arguments, not 2" -- call "$fixture" FixDigits 1 2
# Everything after FUNCTION is the function's, even words that look like
# options or name a command.
expect 0 '"run"' "" -- call "$fixture" FixEcho run
expect 0 '"--trace"' "" -- call "$fixture" FixEcho --trace
expect 1 "" "FixDigits takes 3 arguments, not 4" -- call "$fixture" FixDigits 1 -2 3 --library
expect 1 "" "unknown function FixMissing" -- call "$fixture" FixMissing
expect 1 "" "FixLocked gave a string handle that is still locked" -- call "$fixture" FixLocked
if [ "$kind" = windows ]; then
    expect 1 "" "FixCdecl removed 0 bytes of arguments from the stack, not 4" -- call "$fixture" FixCdecl 5
fi

printf 'a := FixDigits(1, 2, 3)\nFixSend(WindowHandle, "e:=\\"sent\\"")\nb := FixNope(a)\nc := 1\n' >"$work/stops.vnl"
expect 1 "a = 123
e = \"sent\"" "stops.vnl:3: unknown function FixNope" -- run "$work/stops.vnl" --library "$fixture"
expect 1 "" "cannot read the script" -- run "$work/missing.vnl" --library "$fixture"
expect 1 "" "cannot load the library" -- run "$work/stops.vnl" --library "$build/test-bin/NO-SUCH.U32"
expect 2 "" "usage: lessonhost" --
expect 2 "" "usage: lessonhost" -- run "$work/stops.vnl" --libary "$fixture"
expect 2 "" "usage: lessonhost" -- frobnicate
expect 2 "" "not expected: b" -- catalogue a b
expect 2 "" "usage: lessonhost" -- --version --help
expect 2 "" "usage: lessonhost" -- --help catalogue "$fixture"
expect 2 "" "usage: lessonhost" -- session "$work/stops.vnl"
expect 2 "" "usage: lessonhost" -- session "$work/stops.vnl" --library "$fixture" --launches 0
expect 2 "" "lessonhost: script is required" -- session --library "$fixture"
expect 2 "" "session --recover takes no script and no --library" -- session --recover "$work/stops.vnl"
expect 2 "" "session --recover takes no script and no --library" -- session --recover --library "$fixture"
expect 0 "nothing to put back" "" -- session --recover --keep "$work/recover"
expect 2 "" "no help for \"nothing\"" -- help nothing

# The version is the project's, and the help covers every command and the
# script grammar.
version=$(sed -n 2p "$build/package-version.txt")
expect 0 "lessonhost $version" "" -- --version
host --help >"$work/help" 2>&1
for word in catalogue call run session "help script" --trace --version; do
    if grep -q -- "$word" "$work/help"; then echo "ok: --help names $word"; else
        echo "FAILED: --help does not name $word"; failures=$((failures + 1)); fi
done
for topic in catalogue call run session script; do
    host help "$topic" >"$work/help" 2>&1
    if [ $? -eq 0 ] && grep -q "lessonhost $topic\|Lesson scripts" "$work/help"; then echo "ok: help $topic"; else
        echo "FAILED: help $topic: $(cat "$work/help")"; failures=$((failures + 1)); fi
done
# The session's help lists every option it takes, each with its value's name
# and the start of its description, the way a user types it.
host help session >"$work/help"
for line in "  --library LIBRARY   a library to load" "  --student-id ID     [Core] Student_ID (default S0001)" \
    "  --student-name NAME [Core] Student_Name" "  --course ID         [Evaluation]" "  --status STATUS     the status" \
    "  --mastery SCORE     [Student_Data]" "  --vendor FILE       the body" "  --param FILE        start from" \
    "  --keep DIR          keep the work" "  --launches N        launch N times" "  --time total|session what" \
    "  --json              the report" "  --strict            exit 1" "  --recover           put back" \
    "                      (total, the default"; do
    if awk -v want="$line" 'index($0, want) == 1 { found = 1 } END { exit !found }' "$work/help"; then
        echo "ok: help session lists ${line#"${line%%[! ]*}"}"; else
        echo "FAILED: help session lacks \"$line\""; failures=$((failures + 1)); fi
done
host help script >"$work/help"
for part in ":=" "--" '\r' "  S  " "  L  " "  W  " "  V  "; do
    if grep -qF -- "$part" "$work/help"; then echo "ok: help script explains $part"; else
        echo "FAILED: help script does not explain $part"; failures=$((failures + 1)); fi
done

# --trace: the libraries' trace lines (here the test library's) stand in
# order among the script's own output, on both builds.
printf 'a := FixDigits(1, 2, 3)\nFixTrace("first trace line\\n")\nb := FixEcho("x")\nFixTrace("second trace line\\n")\n' >"$work/trace.vnl"
expect 0 "a = 123
first trace line
b = \"x\"
second trace line" "" -- --trace run "$work/trace.vnl" --library "$fixture"
expect 0 "a = 123
b = \"x\"" "" -- run "$work/trace.vnl" --library "$fixture"
# Without --trace, the lines stay out of the output; natively they go to
# standard error.
if [ "$kind" = native ]; then
    host run "$work/trace.vnl" --library "$fixture" >/dev/null 2>"$work/err"
    if grep -q "first trace line" "$work/err"; then echo "ok: natively trace lines go to standard error"; else
        echo "FAILED: no trace line on standard error: $(cat "$work/err")"; failures=$((failures + 1)); fi
fi

# The libraries' own trace: for each exported call the lines of what it
# read or wrote, or why it found nothing, then the call's own line with its
# arguments and its result. Without --trace the libraries say nothing.
if [ "$kind" = windows ]; then
    windows_path='C:\windows'
    windows_dir="$("$build/wine-env" sh -c 'echo "$WINEPREFIX"')/drive_c/windows"
else
    windows_dir="$work/windows"
    mkdir -p "$windows_dir"
    WINDIR="$windows_dir"
    export WINDIR
    windows_path="$windows_dir"
fi
param_path="$windows_path\PARAM.CMI"
# A PARAM.CMI that another suite left in the Windows directory would be found.
rm -f "$windows_dir/PARAM.CMI" "$windows_dir/TRACE.OUT"
expect 0 "VNINT32: [Core] Student_ID: PARAM.CMI not found: $param_path
VNINT32: VNGetUserID() = \"\"
\"\"" "" -- --trace call "$build/bin/VNINT32.U32" VNGetUserID
expect 0 "VNINT32: [Core] Output_file: PARAM.CMI not found: $param_path
VNINT32: [Core] Score not written: no output file named
VNINT32: VNSetScore(85)" "" -- --trace call "$build/bin/VNINT32.U32" VNSetScore 85

# A write names the key, the value and the file; texts are cut and their
# line breaks shown as escapes, so that every call stays one line.
printf '[Core]\r\nOutput_file=TRACE.OUT\r\nStudent_Name=Doe, Jane\r\n' >"$windows_dir/PARAM.CMI"
long_text=$(printf 'x%.0s' $(seq 1 80))
printf 'VNSetLocation("page 7")\nVNSetData("a=1\\rb=2")\nVNSetStatus("%s")\n' "$long_text" >"$work/trace-write.vnl"
out_path="$windows_path\TRACE.OUT"
cut_text=$(printf 'x%.0s' $(seq 1 60))
expect 0 "VNINT32: [Core] Output_file = \"TRACE.OUT\" from $param_path
VNINT32: [Core] Lesson_Location = \"page 7\" written to $out_path
VNINT32: VNSetLocation(\"page 7\")
VNINT32: [Core] Output_file = \"TRACE.OUT\" from $param_path
VNINT32: section [Core_Lesson] of 7 characters written to $out_path
VNINT32: VNSetData(\"a=1\\rb=2\")
VNINT32: [Core] Output_file = \"TRACE.OUT\" from $param_path
VNINT32: [Core] Lesson_Status = \"$cut_text...\" written to $out_path
VNINT32: VNSetStatus(\"$cut_text...\")" "" -- --trace run "$work/trace-write.vnl" --library "$build/bin/VNINT32.U32"
expect 0 "VNINT32: [Core] Student_Name = \"Doe, Jane\" from $param_path
VNINT32: VNGetUserName() = \"Doe, Jane\"
\"Doe, Jane\"" "" -- --trace call "$build/bin/VNINT32.U32" VNGetUserName
rm -f "$windows_dir/PARAM.CMI" "$windows_dir/TRACE.OUT"

# SQLGATE: the connection text's password and the password argument never
# appear; what a call sent to the error variable ends its line, and
# ODBCExecute's line gives the rows and bytes of its result.
odbc_dir="$work/odbc"
mkdir -p "$odbc_dir"
printf '[SQLite3]\nDriver=libsqlite3odbc.so\n' >"$odbc_dir/odbcinst.ini"
printf '[tracedemo]\nDriver=SQLite3\nDatabase=%s/trace.db\n' "$odbc_dir" >"$odbc_dir/odbc.ini"
cat >"$work/trace-odbc.vnl" <<'SCRIPT'
none := ODBCOpen(WindowHandle, "err", "DSN=no-such-source;PWD=hunter2;UID=u", "lesson", "swordfish")
db := ODBCOpen(WindowHandle, "err", "tracedemo", "lesson", "swordfish")
ODBCExecute(db, "CREATE TABLE t (a TEXT, b INTEGER)")
ODBCExecute(db, "INSERT INTO t VALUES ('one', 1), ('two', 2)")
rows := ODBCExecute(db, "SELECT a, b FROM t ORDER BY b")
missing := ODBCExecute(db, "SELECT * FROM no_such_table")
ODBCClose(db)
SCRIPT
ODBCSYSINI="$odbc_dir" ODBCINI="$odbc_dir/odbc.ini" host --trace run "$work/trace-odbc.vnl" \
    --library "$build/bin/SQLGATE.U32" >"$work/out" 2>"$work/err"
# The host's window handle differs from run to run.
tr -d '\r' <"$work/out" | sed 's/ODBCOPEN([0-9]*,/ODBCOPEN(H,/' >"$work/odbc-trace"
# Each line must start one line of the trace; a driver's error text follows
# the "[" of its source.
for line in \
    'SQLGATE: ODBCOPEN(H, "err", "DSN=no-such-source;PWD=***;UID=u", "lesson", "***") = 0; err:="[' \
    'SQLGATE: ODBCOPEN(H, "err", "tracedemo", "lesson", "***") = 1; err:=""' \
    'SQLGATE: ODBCEXECUTE(1, "CREATE TABLE t (a TEXT, b INTEGER)") = 0 rows, 0 bytes; err:=""' \
    'SQLGATE: ODBCEXECUTE(1, "SELECT a, b FROM t ORDER BY b") = 2 rows, 11 bytes; err:=""' \
    'SQLGATE: ODBCEXECUTE(1, "SELECT * FROM no_such_table") = null; err:="[' \
    'SQLGATE: ODBCCLOSE(1); err:=""'; do
    if awk -v want="$line" 'index($0, want) == 1 { found = 1 } END { exit !found }' "$work/odbc-trace"; then
        echo "ok: trace line $line"; else
        echo "FAILED: no trace line $line in:"; cat "$work/odbc-trace"; failures=$((failures + 1)); fi
done
if grep -q "hunter2\|swordfish" "$work/odbc-trace" "$work/err"; then
    echo "FAILED: a password stands in the trace"; failures=$((failures + 1)); else echo "ok: no password in the trace"; fi

# With the variables unset, neither library prints a line, neither on
# standard output nor (natively) on standard error.
host call "$build/bin/VNINT32.U32" VNGetUserID >"$work/out" 2>"$work/err"
if [ "$(cat "$work/out")" = '""' ] && [ ! -s "$work/err" ]; then echo "ok: no trace without --trace"; else
    echo "FAILED: without --trace: [$(cat "$work/out")] [$(cat "$work/err")]"; failures=$((failures + 1)); fi
ODBCSYSINI="$odbc_dir" ODBCINI="$odbc_dir/odbc.ini" host run "$work/trace-odbc.vnl" \
    --library "$build/bin/SQLGATE.U32" >"$work/out" 2>"$work/err"
if grep -q "SQLGATE:" "$work/out" "$work/err"; then
    echo "FAILED: SQLGATE traced without --trace: $(cat "$work/out" "$work/err")"; failures=$((failures + 1)); else
    echo "ok: no SQLGATE trace without --trace"; fi

if [ $failures -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
