#!/usr/bin/env bash
# A throw-away PostgreSQL server for one test run.
#
#   pg-test-server.sh start DIR   initialise and start a server in DIR (created; must not exist
#                                 or be empty), on a free loopback port, with a generated password
#   pg-test-server.sh env DIR     print the libpq environment of that server (KEY=value lines)
#   pg-test-server.sh stop DIR    stop the server and remove DIR
#
# Run as root, the server runs as the `postgres` user. Nothing outside DIR is touched.
set -euo pipefail

cmd=${1:-}
dir=${2:-}
if [ -z "$cmd" ] || [ -z "$dir" ]; then
  echo "usage: $0 start|env|stop DIR" >&2
  exit 2
fi

pg_bindir() {
  local d
  d=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  if [ -z "$d" ] || [ ! -x "$d/initdb" ]; then
    echo "pg-test-server: no PostgreSQL server found (tools/install-deps.sh installs it)" >&2
    exit 1
  fi
  echo "$d"
}

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

free_port() {
  python3 - <<'PY'
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
s.close()
PY
}

case "$cmd" in
start)
  bindir=$(pg_bindir)
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  if [ -n "$(ls -A "$dir")" ]; then
    echo "pg-test-server: $dir is not empty" >&2
    exit 1
  fi
  mkdir -p "$dir/data" "$dir/socket"
  password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
  printf '%s\n' "$password" >"$dir/pwfile"
  chmod 0700 "$dir"
  chmod 0600 "$dir/pwfile"
  if [ "$(id -u)" -eq 0 ]; then
    chown -R postgres:postgres "$dir"
  fi
  as_owner "$bindir/initdb" -D "$dir/data" -U decldesk --pwfile="$dir/pwfile" \
    --auth=scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 || {
    cat "$dir/initdb.log" >&2
    exit 1
  }
  # A port can be taken between choosing and binding: try a few.
  for attempt in 1 2 3 4 5; do
    port=$(free_port)
    if as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
      -o "-c listen_addresses=127.0.0.1 -p $port -k $dir/socket -c fsync=off -c full_page_writes=off -c synchronous_commit=off" \
      start >/dev/null; then
      break
    fi
    port=
  done
  if [ -z "$port" ]; then
    cat "$dir/server.log" >&2 || true
    echo "pg-test-server: the server did not start" >&2
    exit 1
  fi
  umask 077
  cat >"$dir/env" <<ENV
PGHOST=127.0.0.1
PGPORT=$port
PGUSER=decldesk
PGPASSWORD=$password
PGDATABASE=postgres
DECLDESK_PG_TEST=1
ENV
  rm -f "$dir/pwfile"
  echo "pg-test-server: started on 127.0.0.1:$port in $dir"
  ;;
env)
  cat "$dir/env"
  ;;
stop)
  if [ -d "$dir/data" ]; then
    bindir=$(pg_bindir)
    as_owner "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
  ;;
*)
  echo "usage: $0 start|env|stop DIR" >&2
  exit 2
  ;;
esac
