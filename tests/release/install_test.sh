#!/bin/bash
# The native tree that `cmake --install` makes: exactly the deliverables and
# documents, every ELF file with a run path relative to itself and no trace
# of the build folder, and, moved to another folder, the example lesson run
# by the installed lessonhost against the installed VNINT32.U32, with the
# dynamic linker's record showing that nothing of the build tree was loaded.
#
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
# Outside the build tree, so that a path under it can only be the build's.
work=$(mktemp -d /tmp/release-install-test.XXXXXX)
# The folder goes when the test ends, however it ends, unless
# LESSON_KEEP_TEST_FILES is set (and not 0).
keep() { [ -n "${LESSON_KEEP_TEST_FILES:-}" ] && [ "$LESSON_KEEP_TEST_FILES" != 0 ]; }
trap 'if keep; then echo "the files are in $work"; else rm -rf "$work"; fi' EXIT
expected=$source/tests/host/expected
doc=share/doc/vorena-lesson-libraries
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

cmake --install "$build" --prefix "$work/prefix" --strip >"$work/install.log"

find "$work/prefix" -type f -printf '%P\n' | LC_ALL=C sort >"$work/files"
cat >"$work/files.expected" <<LIST
bin/lessonhost
lib/SQLGATE.U32
lib/VNINT32.U32
lib/libwinplatform.so
$doc/CHANGELOG.md
$doc/LICENSE
$doc/examples/PARAM.CMI
$doc/examples/lesson.vnl
$doc/examples/odbc.vnl
$doc/file-formats.md
$doc/lesson-authors.md
$doc/lessonhost.md
$doc/reference.md
LIST
if cmp -s "$work/files.expected" "$work/files"; then
    echo "ok: the installed files"
else
    fail "the installed files differ from the list"
    diff "$work/files.expected" "$work/files" || true
fi

for file in bin/lessonhost lib/VNINT32.U32 lib/SQLGATE.U32 lib/libwinplatform.so; do
    path=$work/prefix/$file
    [ -f "$path" ] || continue
    runpath=$(readelf -d "$path" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
    case $runpath in
        '$ORIGIN'|'$ORIGIN/'*) echo "ok: $file has the run path $runpath" ;;
        *) fail "$file has the run path [$runpath], not one relative to \$ORIGIN" ;;
    esac
    if readelf -d "$path" | grep -q '(RPATH)'; then fail "$file has an RPATH entry"; fi
    if grep -qF "$build" "$path"; then fail "$file names the build folder $build"; fi
    if readelf -S "$path" | grep -q '\.debug_'; then fail "$file keeps debug sections"; fi
done

# The tree works from any folder: moved away from where it was installed.
mv "$work/prefix" "$work/moved"
tree=$work/moved
windir=$work/windows
mkdir -p "$windir"
lesson_dir=$work/lesson
mkdir -p "$lesson_dir"
replacement=$(printf '%s' "$lesson_dir" | sed 's/[\\&|]/\\&/g')
sed -e "s|%LESSON_DIR%|$replacement|" -e 's/$/\r/' "$tree/$doc/examples/PARAM.CMI" >"$windir/PARAM.CMI"
if (cd "$work" && env -u LD_LIBRARY_PATH -u LD_PRELOAD WINDIR="$windir" LD_DEBUG=libs LD_DEBUG_OUTPUT="$work/loader" \
        "$tree/bin/lessonhost" run "$tree/$doc/examples/lesson.vnl" --library "$tree/lib/VNINT32.U32" \
        >"$lesson_dir/lesson.txt" 2>"$work/errors"); then
    echo "ok: the installed lessonhost ran the example lesson"
else
    fail "the installed lessonhost failed: $(cat "$work/errors")"
fi
loaded=$(cat "$work"/loader.* 2>/dev/null | sed -n 's/.*calling init: //p' | xargs -r -d '\n' realpath | sort -u)
for library in libwinplatform.so VNINT32.U32; do
    from=$(printf '%s\n' "$loaded" | grep "/$library\$" || true)
    if [ "$from" = "$tree/lib/$library" ]; then
        echo "ok: $library was loaded from the installed tree"
    else
        fail "$library was loaded from [$from], not from $tree/lib"
    fi
done
if printf '%s\n' "$loaded" | grep -qF "$build/"; then
    fail "something of the build tree was loaded: $(printf '%s\n' "$loaded" | grep -F "$build/")"
fi

compare() {
    if cmp -s "$1" "$2"; then
        echo "same: $(basename "$2")"
    else
        fail "$2 differs from $1"
        diff "$1" "$2" || true
    fi
}
compare "$expected/lesson.txt" "$lesson_dir/lesson.txt"
compare "$expected/LESSON.OUT" "$lesson_dir/LESSON.OUT"
compare "$expected/INTERACT.CSV" "$lesson_dir/INTERACT.CSV"

if [ $failures -ne 0 ]; then
    echo "$failures failed (LESSON_KEEP_TEST_FILES=1 keeps the files)"
    exit 1
fi
