#!/bin/sh
# Runs the planted-link cases of runtime_target_lock_test for the Windows
# build: a Windows program under Wine cannot make a symbolic link, so this
# script plants them, runs the cases, and checks from outside that nothing
# appeared where the links point and that the links are still links. The
# folder is made fresh and removed at the end.
#
#   lock_links.sh FOLDER FOLDER_AS_THE_PROGRAM_NAMES_IT PROGRAM [EMULATOR...]
set -u
folder=$1 programFolder=$2 program=$3
shift 3
rm -rf "$folder"
mkdir -p "$folder/share" "$folder/elsewhere" || exit 1
trap 'rm -rf "$folder"' EXIT
: > "$folder/elsewhere/empty"
printf 'private' > "$folder/elsewhere/private"
ln -s "$folder/elsewhere/missing" "$folder/share/DANGLING.OUT.lck" &&
    ln -s "$folder/elsewhere/empty" "$folder/share/EMPTY.OUT.lck" &&
    ln -s "$folder/elsewhere/private" "$folder/share/PRIVATE.OUT.lck" || exit 1
LESSON_LOCK_LINK_FOLDER=$programFolder "$@" "$program" --gtest_color=no --gtest_filter='TargetLockLinks.*'
status=$?
for name in DANGLING EMPTY PRIVATE; do
    if [ ! -L "$folder/share/$name.OUT.lck" ]; then
        echo "$name.OUT.lck is no longer a link"
        status=1
    fi
done
if [ -e "$folder/elsewhere/missing" ]; then
    echo "the dangling link's target was created elsewhere"
    status=1
fi
if [ -s "$folder/elsewhere/empty" ] || [ "$(cat "$folder/elsewhere/private")" != private ]; then
    echo "a file elsewhere was written"
    status=1
fi
exit $status
