#!/bin/sh
# End to end: runs the example lessons through lessonhost and compares what
# they printed and the files they wrote with the expected files, byte for
# byte. The output file has one expected form per build, since Wine's
# private-profile writes rewrite the whole file normalised; what the lessons
# print and the interactions file are the same on both builds.
#
# Usage: examples_test.sh BUILD_DIR SOURCE_DIR native|windows
set -eu
build=$1
source=$2
kind=$3
work="$build/examples-test"
expected="$source/tests/host/expected"

rm -rf "$work"
"$source/examples/run-examples" -q "$build" "$work"

status=0
compare() {
    if cmp -s "$1" "$2"; then
        echo "same: $(basename "$2")"
    else
        echo "DIFFERENT: $2 (expected $1)"
        diff "$1" "$2" || true
        status=1
    fi
}
compare "$expected/lesson.txt" "$work/lesson.txt"
compare "$expected/LESSON.OUT.$kind" "$work/LESSON.OUT"
compare "$expected/INTERACT.CSV" "$work/INTERACT.CSV"
compare "$expected/odbc.txt" "$work/odbc.txt"
exit $status
