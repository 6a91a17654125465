#!/usr/bin/env bash
# Runs a command beside a private, throw-away PostgreSQL cluster: its data
# and its socket in a fresh folder under /tmp (no TCP port at all, so it
# never meets another cluster), stopped and removed on every way out. The
# command finds it through ADDRESSPELGAR_TEST_PG* (see tests/server/TestCluster.h).
#
# PostgreSQL refuses to run as root: as root the cluster runs as `nobody`.
set -euo pipefail

bindir="${PG_BINDIR:-}"
if [ -z "$bindir" ]; then
  bindir="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
fi
if [ ! -x "$bindir/initdb" ]; then
  echo "with-postgres: no PostgreSQL server found (install postgresql)" >&2
  exit 1
fi

folder="$(mktemp -d /tmp/addresspelgar-pg.XXXXXX)"
run_as=()
if [ "$(id -u)" -eq 0 ]; then
  chown nobody: "$folder"
  run_as=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups --reset-env)
fi
chmod 0700 "$folder"

stop() {
  cd /
  if [ -f "$folder/data/postmaster.pid" ]; then
    "${run_as[@]}" "$bindir/pg_ctl" -D "$folder/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$folder"
}
trap stop EXIT
trap 'exit 130' INT TERM

password="$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')"
printf '%s\n' "$password" >"$folder/password"
[ ${#run_as[@]} -eq 0 ] || chown nobody: "$folder/password"
# From the cluster's folder: the caller's may be closed to `nobody`.
cd "$folder"
"${run_as[@]}" "$bindir/initdb" -D "$folder/data" -U addresspelgar_admin --pwfile="$folder/password" \
  --auth=scram-sha-256 --encoding=UTF8 --locale=C --no-sync >"$folder/initdb.log" 2>&1 ||
  { cat "$folder/initdb.log" >&2; exit 1; }
rm -f "$folder/password"
port=5432
"${run_as[@]}" "$bindir/pg_ctl" -D "$folder/data" -l "$folder/server.log" -w -t 60 \
  -o "-c listen_addresses='' -c unix_socket_directories='$folder' -p $port -c max_connections=300 -c shared_buffers=64MB" \
  start >/dev/null || { cat "$folder/server.log" >&2; exit 1; }

cd - >/dev/null
export ADDRESSPELGAR_TEST_PGHOST="$folder"
export ADDRESSPELGAR_TEST_PGPORT="$port"
export ADDRESSPELGAR_TEST_PGUSER=addresspelgar_admin
export ADDRESSPELGAR_TEST_PGPASSWORD="$password"
export ADDRESSPELGAR_TEST_PG_REQUIRED=1
"$@"
