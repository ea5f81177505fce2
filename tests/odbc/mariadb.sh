#!/bin/bash
# Starts or stops the MariaDB server of one test run, in a folder of the
# build tree (or a temporary folder), listening on a Unix socket only.
#   mariadb.sh start FOLDER ODBC_INI  a fresh server with a database and a
#                                     user "lesson" of its own; writes
#                                     FOLDER/password, FOLDER/socket (the
#                                     server's path), and the MariaDB data
#                                     sources to the file ODBC_INI (the
#                                     system DSNs beside odbcinst.ini). Where
#                                     no server can run here, writes
#                                     FOLDER/skipped with the reason and
#                                     succeeds.
#   mariadb.sh restart FOLDER      starts the existing server again
#   mariadb.sh stop FOLDER         stops the server
#   mariadb.sh freeze|thaw FOLDER  makes the server stop answering, and answer again
#   mariadb.sh finish FOLDER       stops it and removes its data and ODBC_INI
# restart, stop, freeze and thaw leave their exit status in FOLDER/ACTION.done.
# The server runs as the mysql user (mariadbd refuses to run as root unless
# told to, and a server of root's would own its files as root): it is
# started with --user=mysql and drops root itself. Its root account is
# reached only through the socket by the system's root. The password of "lesson" is made
# anew for every run and is never printed. Every wait is bounded.
set -e
action=$1
# The server takes paths relative to its own base folder: every path is
# made absolute.
folder=$(realpath -m "$2")
server=$(command -v mariadbd || command -v mysqld || ls /usr/sbin/mariadbd /usr/sbin/mysqld 2>/dev/null | head -n 1 || true)
install_db=$(command -v mariadb-install-db || command -v mysql_install_db || true)
client=$(command -v mariadb || command -v mysql || true)
as_mysql() { runuser -u mysql -- "$@"; }

# The server's files (data, socket, pid, log) live in FOLDER/server, or,
# where the mysql user cannot reach the build tree or the socket's path
# would be too long for a socket address, in a temporary folder named by
# the file FOLDER/server-path.
place() {
    if [ -f "$folder/server-path" ]; then cat "$folder/server-path"; else echo "$folder/server"; fi
}

# Runs SQL from standard input as the server's root, through the socket,
# for at most 30 s.
as_root_client() {
    timeout 30 "$client" --no-defaults --connect-timeout=10 --protocol=socket --socket="$(place)/mysqld.sock" \
        -uroot "$@"
}

# The server outlives this script: like postgres.sh it must not keep a
# descriptor that the caller inherited (a program under Wine would wait on
# its own output pipe until the server stops). It is started by root and
# becomes the mysql user itself (--user): a parent that waited for it as
# runuser does would stop with it when the tests freeze it, and wake it
# again. Waits at most 30 s for the server to answer on its socket.
server_start() {
    local where
    where=$(place)
    rm -f "$where/mysqld.sock" "$where/mysqld.pid"
    (
        for descriptor in /proc/$BASHPID/fd/*; do
            number=${descriptor##*/}
            case $number in 0 | 1 | 2 | 255) ;; *) eval "exec $number>&-" 2>/dev/null || true ;; esac
        done
        exec </dev/null >/dev/null 2>&1
        setsid "$server" --no-defaults --user=mysql --datadir="$where/data" --socket="$where/mysqld.sock" \
            --pid-file="$where/mysqld.pid" --log-error="$where/server.log" --skip-networking \
            --skip-name-resolve --innodb-buffer-pool-size=16M --innodb-log-file-size=8M \
            --innodb-use-native-aio=0 --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci &
    )
    local deadline=$((SECONDS + 30))
    while [ $SECONDS -lt $deadline ]; do
        if [ -S "$where/mysqld.sock" ] &&
            echo "SELECT 1" | timeout 5 "$client" --no-defaults --connect-timeout=2 --protocol=socket \
                --socket="$where/mysqld.sock" -uroot >/dev/null 2>&1; then
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# Stops the server by its pid and waits at most 30 s for it to end; after
# that it is killed.
server_stop() {
    local pid
    pid=$(cat "$(place)/mysqld.pid" 2>/dev/null) || return 0
    [ -n "$pid" ] || return 0
    # A frozen server (freeze) must run again to end.
    kill -CONT "$pid" 2>/dev/null || true
    kill -TERM "$pid" 2>/dev/null || return 0
    local deadline=$((SECONDS + 30))
    while [ $SECONDS -lt $deadline ]; do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    sleep 0.2
}

skip() {
    mkdir -p "$folder"
    echo "$1" >"$folder/skipped"
    chmod 644 "$folder/skipped"
    echo "MariaDB tests skipped: $1"
    exit 0
}

case $action in
start)
    if [ -d "$folder" ]; then
        server_stop || true
        where=$(place)
        [ "$where" = "$folder/server" ] || rm -rf "$where"
    fi
    ini=$(realpath -m "$3")
    rm -rf "$folder"
    rm -f "$ini"
    mkdir -p "$folder"
    [ -n "$server" ] && [ -n "$install_db" ] && [ -n "$client" ] ||
        skip "no MariaDB server here (Debian's mariadb-server; scripts/install-deps installs it)"
    [ "$(id -u)" = 0 ] || skip "the server is started by root, to run as the mysql user, and this is not root"
    id mysql >/dev/null 2>&1 || skip "there is no mysql user to run the server"
    mkdir -p "$folder/server"
    chown mysql "$folder/server"
    chmod 700 "$folder/server"
    # A socket address holds at most 107 bytes.
    if ! as_mysql test -w "$folder/server" || [ ${#folder} -gt 80 ]; then
        rm -rf "$folder/server"
        where=$(mktemp -d /tmp/lesson-mariadb.XXXXXX)
        chown mysql "$where"
        chmod 700 "$where"
        echo "$where" >"$folder/server-path"
    fi
    where=$(place)
    umask 077
    if ! timeout 120 runuser -u mysql -- "$install_db" --no-defaults --datadir="$where/data" \
        --auth-root-authentication-method=socket --skip-test-db --skip-name-resolve \
        >"$folder/install-db.log" 2>&1; then
        echo "mariadb-install-db failed; see $folder/install-db.log" >&2
        exit 1
    fi
    if ! server_start; then
        server_stop || true
        echo "MariaDB did not start within 30 s; see $where/server.log" >&2
        exit 1
    fi
    head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$folder/password"
    # The password goes to the server on standard input, never in an argument.
    {
        echo "CREATE DATABASE lesson CHARACTER SET utf8mb4;"
        echo "CREATE USER 'lesson'@'localhost' IDENTIFIED BY '$(cat "$folder/password")';"
        echo "GRANT ALL ON lesson.* TO 'lesson'@'localhost';"
    } | as_root_client
    echo "$where/mysqld.sock" >"$folder/socket"
    # The test process reads these files.
    chmod 644 "$folder/password" "$folder/socket"
    chmod 755 "$folder"
    echo "$ini" >"$folder/odbc-ini-path"
    cat >"$ini" <<INI
; The data sources of the MariaDB server of one test run (tests/odbc/mariadb.sh).
[lesson_maria]
Description=The MariaDB server of this test run; the driver waits at most 10 s to connect and 60 s for an answer
Driver=MariaDB
Socket=$where/mysqld.sock
Database=lesson
CONN_TIMEOUT=10
READ_TIMEOUT=60
WRITE_TIMEOUT=60

[lesson_maria_impatient]
Description=The same server; the driver waits at most 2 s to connect and 1 s for an answer
Driver=MariaDB
Socket=$where/mysqld.sock
Database=lesson
CONN_TIMEOUT=2
READ_TIMEOUT=1
WRITE_TIMEOUT=1

[lesson_maria_missing]
Description=The same server, a database that does not exist
Driver=MariaDB
Socket=$where/mysqld.sock
Database=absent
CONN_TIMEOUT=10
READ_TIMEOUT=60
WRITE_TIMEOUT=60
INI
    chmod 644 "$ini"
    ;;
restart)
    # Whoever cannot wait for this script (a program under Wine) waits for
    # FOLDER/ACTION.done, which holds the exit status.
    trap 'echo $? >"$folder/restart.done"' EXIT
    server_start
    ;;
stop)
    trap 'echo $? >"$folder/stop.done"' EXIT
    server_stop
    ;;
freeze | thaw)
    # The server stops answering (SIGSTOP) and goes on again (SIGCONT), its
    # connections kept.
    trap 'echo $? >"$folder/$action.done"' EXIT
    pid=$(cat "$(place)/mysqld.pid")
    if [ $action = freeze ]; then kill -STOP "$pid"; else kill -CONT "$pid"; fi
    ;;
finish)
    [ -d "$folder" ] || exit 0
    server_stop
    if [ -f "$folder/odbc-ini-path" ]; then rm -f "$(cat "$folder/odbc-ini-path")"; fi
    where=$(place)
    if [ "$where" = "$folder/server" ]; then rm -rf "$where/data"; else rm -rf "$where"; fi
    ;;
*)
    echo "usage: $0 start|restart|stop|freeze|thaw|finish FOLDER [ODBC_INI]" >&2
    exit 2
    ;;
esac
