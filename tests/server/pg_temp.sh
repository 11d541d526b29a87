#!/usr/bin/env bash
# A private PostgreSQL for the store tests and the load benchmark, in a folder of its own,
# listening on 127.0.0.1 only, run as a non-root user (nobody when started by root).
#   pg_temp.sh start DIR PORT [fsync]   initdb (unless DIR holds one) + start; "fsync" keeps
#                                       fsync on (default off)
#   pg_temp.sh stop DIR                 fast stop; the folder is left for the caller
#   pg_temp.sh restart DIR MODE         stop in MODE (fast, immediate) and start again
set -euo pipefail
cmd=$1
dir=$2
bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    as_user=(runuser -u nobody --)
    chown nobody "$dir"
fi
# Runs a PostgreSQL program of $bin as that user.
pg() {
    "${as_user[@]}" "$bin/$1" "${@:2}"
}
if [ "$cmd" = start ]; then
    port=$3
    opts="-h 127.0.0.1 -p $port -k $dir -c max_connections=200"
    [ "${4:-}" = fsync ] || opts="$opts -F"
    [ -d "$dir/data" ] || pg initdb -D "$dir/data" -U cobalt --auth=trust -E UTF8 \
        >"$dir/initdb.log" 2>&1
    log="$dir/server.log"
    pg pg_ctl start -D "$dir/data" -l "$log" -w -t 60 -o "$opts" >/dev/null
elif [ "$cmd" = stop ]; then
    pg pg_ctl stop -D "$dir/data" -m fast -w -t 60 >/dev/null
elif [ "$cmd" = restart ]; then
    pg pg_ctl restart -D "$dir/data" -m "$3" -l "$dir/server.log" -w -t 60 >/dev/null
else
    echo "usage: pg_temp.sh start DIR PORT [fsync] | stop DIR | restart DIR MODE" >&2
    exit 2
fi
