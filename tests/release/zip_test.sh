#!/bin/bash
# The Windows archive as a lesson author gets it: the tree that
# `cmake --install --strip` makes, packed by scripts/pack-archive, unpacked
# into an empty folder, holds exactly the deliverables and documents, its
# checksums hold, its PE files carry no debug information, and the unpacked
# lessonhost.exe runs the example lesson under Wine against the unpacked
# VNINT32.U32, found by its bare name beside the program.
#
# Usage: zip_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
work=$build/release-zip-test
expected=$source/tests/host/expected
top=lesson-libraries-test-win32
rm -rf "$work"
mkdir -p "$work/unpacked" "$work/lesson"
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

cmake --install "$build" --prefix "$work/stage/$top" --strip >"$work/install.log"
SOURCE_DATE_EPOCH=946684800 "$source/scripts/pack-archive" zip "$work/stage/$top" "$work/$top.zip"
(cd "$work/unpacked" && unzip -q "$work/$top.zip")
unpacked=$work/unpacked/$top

find "$work/unpacked" -printf '%P\n' | LC_ALL=C sort >"$work/files"
cat >"$work/files.expected" <<LIST

$top
$top/16-bit
$top/16-bit/ODBC.DLL
$top/16-bit/SQLGATE.UCD
$top/CHANGELOG.md
$top/LICENSE
$top/SHA256SUMS
$top/SQLGATE.U32
$top/VNINT32.U32
$top/docs
$top/docs/file-formats.md
$top/docs/lesson-authors.md
$top/docs/lessonhost.md
$top/docs/reference.md
$top/examples
$top/examples/PARAM.CMI
$top/examples/lesson.vnl
$top/examples/odbc.vnl
$top/lessonhost.exe
LIST
if cmp -s "$work/files.expected" "$work/files"; then
    echo "ok: the unpacked files"
else
    fail "the unpacked files differ from the list"
    diff "$work/files.expected" "$work/files" || true
fi
if (cd "$unpacked" && sha256sum --quiet -c SHA256SUMS); then
    echo "ok: SHA256SUMS"
else
    fail "SHA256SUMS does not match the unpacked files"
fi
for file in VNINT32.U32 SQLGATE.U32 lessonhost.exe; do
    if i686-w64-mingw32-objdump -h "$unpacked/$file" | grep -q '\.debug_'; then
        fail "$file keeps debug sections"
    fi
done

# The course system's PARAM.CMI in the prefix's Windows directory, naming
# the output files in a folder of the test.
prefix=$("$build/wine-env" sh -c 'echo "$WINEPREFIX"')
windir=$prefix/drive_c/windows
lesson_dir="Z:$(printf '%s' "$work/lesson" | tr / '\\')"
replacement=$(printf '%s' "$lesson_dir" | sed 's/[\\&|]/\\&/g')
sed -e "s|%LESSON_DIR%|$replacement|" -e 's/$/\r/' "$unpacked/examples/PARAM.CMI" >"$windir/PARAM.CMI"
if (cd "$unpacked" && "$build/wine-env" wine lessonhost.exe run examples/lesson.vnl --library VNINT32.U32 \
        >"$work/lesson/lesson.txt" 2>"$work/errors"); then
    echo "ok: the unpacked lessonhost.exe ran the example lesson"
else
    fail "the unpacked lessonhost.exe failed: $(cat "$work/errors")"
fi
rm -f "$windir/PARAM.CMI"

compare() {
    if cmp -s "$1" "$2"; then
        echo "same: $(basename "$2")"
    else
        fail "$2 differs from $1"
        diff "$1" "$2" || true
    fi
}
compare "$expected/lesson.txt" "$work/lesson/lesson.txt"
compare "$expected/LESSON.OUT" "$work/lesson/LESSON.OUT"
compare "$expected/INTERACT.CSV" "$work/lesson/INTERACT.CSV"

if [ $failures -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
