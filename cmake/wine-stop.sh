#!/bin/sh
# Stops the Wine server of this tree's prefix (run through wine-env, which
# sets WINEPREFIX) and removes the folder that Wine made in /tmp for its
# socket, which the server leaves behind: one empty folder per prefix and
# run otherwise. The server may be gone already (a fresh tree, a run of one
# test, a server that timed out): -k then fails, and only -w, which waits
# until no server of the prefix runs, tells whether the prefix is stopped.
# $1: the wineserver program.
"$1" -k >/dev/null 2>&1
"$1" -w || exit 1
[ -d "$WINEPREFIX" ] || exit 0
# Wine names the folder after the prefix's device and inode, in hex.
server="server-$(stat -c %D "$WINEPREFIX")-$(printf %x "$(stat -c %i "$WINEPREFIX")")"
for base in /tmp/wine-* "/tmp/.wine-$(id -u)"; do
    [ -d "$base/$server" ] || continue
    rm -f "$base/$server/lock"
    # Only empty folders go: a socket left in it means a server still runs.
    rmdir "$base/$server" 2>/dev/null && rmdir "$base" 2>/dev/null
done
exit 0
