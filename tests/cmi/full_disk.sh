#!/bin/sh
# Runs the full-disk cases of cmi_interactions_test on a 64 KB tmpfs mounted for
# them, then unmounts it. Mounting needs root (and, in a container, the
# right to mount); where it fails the test is skipped (exit 77).
#
#   full_disk.sh FOLDER FOLDER_AS_THE_PROGRAM_NAMES_IT PROGRAM [EMULATOR...]
set -u
folder=$1 programFolder=$2 program=$3
shift 3
mkdir -p "$folder"
if ! mount -t tmpfs -o size=64k tmpfs "$folder" 2>/dev/null; then
    echo "cannot mount a small file system here: skipped"
    exit 77
fi
LESSON_FULL_DISK_FOLDER=$programFolder "$@" "$program" --gtest_color=no --gtest_filter='InteractionsFullDisk.*'
status=$?
umount "$folder"
exit $status
