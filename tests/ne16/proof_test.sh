#!/bin/sh
# Runs the proof program of the 16-bit toolchain under Wine: it loads the
# proof library, finds two functions by name, calls them and writes what
# they returned. The line shows the Pascal argument order (12, 34 gives
# 1234), far reads and writes of the caller's memory, the library's data
# kept between calls, its local heap and a KERNEL call by ordinal.
#   proof_test.sh <wine-env> <wine> <folder of NETEST.DLL and NEPROOF.EXE>
set -eu
wine_env=$1
wine=$2
modules=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$modules/NETEST.DLL" "$modules/NEPROOF.EXE" "$work/"
cd "$work"
timeout 60 "$wine_env" "$wine" NEPROOF.EXE result.txt
expected='add=1234 text=hello heap=yes calls=2 lstrlen=5 lengths=32,32'
actual=$(tr -d '\r' < result.txt)
if [ "$actual" != "$expected" ]; then
    echo "expected: $expected"
    echo "actual:   $actual"
    exit 1
fi
echo "ok: $actual"
