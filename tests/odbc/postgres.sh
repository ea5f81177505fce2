#!/bin/bash
# Starts or stops the PostgreSQL server of one test run, in a folder of the
# build tree, listening on loopback only.
#   postgres.sh start FOLDER ODBC_INI_BASE   a fresh cluster; writes FOLDER/password,
#                                            FOLDER/port and FOLDER/odbc.ini (the base
#                                            DSNs and the PostgreSQL DSN)
#   postgres.sh restart FOLDER               starts the existing cluster again
#   postgres.sh stop FOLDER                  stops the server by its pid file
#   postgres.sh finish FOLDER                stops it and removes a temporary cluster folder
# restart and stop leave their exit status in FOLDER/restart.done or stop.done.
# initdb and the server run as the postgres user; the password is made anew
# for every run and is never printed.
set -e
action=$1
folder=$2
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -n "$bin" ] && [ -x "$bin/initdb" ] || bin=/usr/local/bin
as_postgres() { runuser -u postgres -- "$@"; }

# The cluster (data and socket) lives in FOLDER/cluster, or, where the
# postgres user cannot reach the build tree or the socket's path would be too
# long, in a temporary folder named by
# the file FOLDER/cluster-path.
cluster() {
    if [ -f "$folder/cluster-path" ]; then cat "$folder/cluster-path"; else echo "$folder/cluster"; fi
}

# The server outlives this script: it must not keep a descriptor that the
# caller inherited (a program under Wine passes on, among others, the pipe
# of its own output, which its reader would then wait on until the server
# stops). Only bash's own descriptor of this script (255) is left.
server_start() {
    port=$(cat "$folder/port")
    place=$(cluster)
    (
        for descriptor in /proc/$BASHPID/fd/*; do
            number=${descriptor##*/}
            case $number in 0 | 1 | 2 | 255) ;; *) eval "exec $number>&-" 2>/dev/null || true ;; esac
        done
        as_postgres $bin/pg_ctl -D "$place/data" -l "$place/server.log" -w -t 30 \
            -o "-p $port -k $place -c listen_addresses=127.0.0.1" start </dev/null >/dev/null
    )
}

case $action in
start)
    if [ -d "$folder" ]; then
        place=$(cluster)
        if [ -f "$place/data/postmaster.pid" ]; then
            as_postgres $bin/pg_ctl -D "$place/data" -m immediate stop >/dev/null 2>&1 || true
        fi
        [ "$place" = "$folder/cluster" ] || rm -rf "$place"
    fi
    rm -rf "$folder"
    mkdir -p "$folder/cluster"
    chown postgres "$folder/cluster"
    chmod 700 "$folder/cluster"
    # The server's socket is made in the cluster's folder, and a socket's
    # path holds at most 107 bytes: a deep build tree takes the temporary
    # folder too.
    socket_path="$folder/cluster/.s.PGSQL.65535"
    if ! as_postgres test -w "$folder/cluster" || [ ${#socket_path} -gt 107 ]; then
        rm -rf "$folder/cluster"
        place=$(mktemp -d /tmp/lesson-postgres.XXXXXX)
        chown postgres "$place"
        echo "$place" >"$folder/cluster-path"
    fi
    place=$(cluster)
    umask 077
    head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$folder/password"
    cp "$folder/password" "$place/pwfile"
    chown postgres "$place/pwfile"
    as_postgres $bin/initdb -D "$place/data" -U lesson --auth=scram-sha-256 \
        --pwfile="$place/pwfile" >"$folder/initdb.log" 2>&1
    rm -f "$place/pwfile"
    # A free port: the first of a few tries on which the server starts.
    base=$(( 20000 + $$ % 20000 ))
    tries=0
    while :; do
        echo $(( base + tries * 7 )) >"$folder/port"
        if server_start 2>/dev/null; then break; fi
        tries=$((tries + 1))
        if [ $tries -ge 10 ]; then
            echo "PostgreSQL did not start; see $(cluster)/server.log" >&2
            exit 1
        fi
    done
    # The test process reads these files.
    chmod 644 "$folder/password" "$folder/port"
    cp "$3" "$folder/odbc.ini"
    cat >>"$folder/odbc.ini" <<INI

[lesson_pg]
Description=The PostgreSQL server of this test run
Driver=PostgreSQL
Servername=127.0.0.1
Port=$(cat "$folder/port")
Database=postgres

[lesson_pg_cursor]
Description=The same server, rows fetched two at a time through a cursor
Driver=PostgreSQL
Servername=127.0.0.1
Port=$(cat "$folder/port")
Database=postgres
UseDeclareFetch=1
Fetch=2

[lesson_pg_missing]
Description=The same server, a database that does not exist
Driver=PostgreSQL
Servername=127.0.0.1
Port=$(cat "$folder/port")
Database=absent
INI
    chmod 644 "$folder/odbc.ini"
    ;;
restart)
    # Whoever cannot wait for this script (a program under Wine) waits for
    # FOLDER/ACTION.done, which holds the exit status.
    trap 'echo $? >"$folder/restart.done"' EXIT
    server_start
    ;;
stop)
    trap 'echo $? >"$folder/stop.done"' EXIT
    place=$(cluster)
    if [ -f "$place/data/postmaster.pid" ]; then
        as_postgres $bin/pg_ctl -D "$place/data" -m fast -w stop >/dev/null
    fi
    ;;
finish)
    place=$(cluster)
    if [ -f "$place/data/postmaster.pid" ]; then
        as_postgres $bin/pg_ctl -D "$place/data" -m fast -w stop >/dev/null
    fi
    [ "$place" = "$folder/cluster" ] || rm -rf "$place"
    ;;
*)
    echo "usage: $0 start|restart|stop|finish FOLDER [ODBC_INI_BASE]" >&2
    exit 2
    ;;
esac
