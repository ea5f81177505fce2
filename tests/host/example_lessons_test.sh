#!/bin/sh
# End to end: runs the example lessons through lessonhost and compares what
# they printed and the files they wrote with the expected files, byte for
# byte. Every file has one expected form for both builds: the output file
# is written by the libraries' own writer on both, so the same calls give the
# same bytes.
#
# Usage: example_lessons_test.sh BUILD_DIR SOURCE_DIR
# With LESSON_UPDATE_GOLDEN=1 the expected files are rewritten from this run.
set -eu
build=$1
source=$2
work="$build/examples-test"
expected="$source/tests/host/expected"

rm -rf "$work"
"$source/examples/run-examples" -q "$build" "$work"

status=0
compare() {
    if [ "${LESSON_UPDATE_GOLDEN:-}" = 1 ]; then
        cp "$2" "$1"
        echo "updated: $1"
    elif cmp -s "$1" "$2"; then
        echo "same: $(basename "$2")"
    else
        echo "DIFFERENT: $2 (expected $1)"
        diff "$1" "$2" || true
        status=1
    fi
}
compare "$expected/lesson.txt" "$work/lesson.txt"
compare "$expected/LESSON.OUT" "$work/LESSON.OUT"
compare "$expected/INTERACT.CSV" "$work/INTERACT.CSV"
compare "$expected/odbc.txt" "$work/odbc.txt"
exit $status
