#!/usr/bin/env bash
# fb_server_start of scripts/lib/firebird.sh: on a port another process listens on (at the
# loopback address or at every address, as the system's own Firebird service listens on 3050) it
# starts nothing and fails in Russian naming the port and the process; on a free port its own
# server holds the port, and fb_server_stop ends it. A folder given relative to the current folder
# serves logins as an absolute one does; a pid file that names another process (the server gone)
# stops nothing, and a server whose program was replaced since it started stops all the same; a
# server is stopped through a link to its folder, and never by another account, which is told so.
# Over a data folder's own configuration, as the README starts it, the server
# serves the folder's database while a program holds it in-process, and the folder's files stay
# byte for byte as they were, while it runs and after.
set -uo pipefail
source "$(dirname "$0")/../lib/firebird.sh"
tmp=$(mktemp -d)
listener=
bystander=
stranger=
cleanup() {
  [ -z "$listener" ] || kill "$listener" 2>/dev/null
  [ -z "$bystander" ] || kill "$bystander" 2>/dev/null
  [ -z "$stranger" ] || kill "$stranger" 2>/dev/null
  fb_server_stop "$tmp/server"
  fb_server_stop "$tmp/relative"
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
# grep -q quits at its first match: under pipefail the writer of the pipe then dies of SIGPIPE
# and a check that matched reads as failed. `has` takes its whole input before it looks.
has() { local text; text=$(cat); grep -q "$@" <<<"$text"; }

# A process that listens at `address` on a port of its choosing; sets `listener` and `port`.
listen() {
  rm -f "$tmp/port"
  /usr/bin/python3 -c '
import socket, sys, time
s = socket.socket()
s.bind((sys.argv[1], 0))
s.listen()
open(sys.argv[2], "w").write(str(s.getsockname()[1]))
time.sleep(600)' "$1" "$tmp/port" &
  listener=$!
  local i
  for i in $(seq 1 100); do
    [ -s "$tmp/port" ] && break
    sleep 0.05
  done
  port=$(cat "$tmp/port")
}

for address in 127.0.0.1 0.0.0.0; do
  listen "$address"
  said=$(fb_server_start "$tmp/server" "$port" secret 2>&1) && fail "$address:$port held, yet the server started"
  echo "$said" | has -x "Сервер Firebird папки $tmp/server не запущен: порт $port занят другим процессом (PID и имя: $listener python3)." \
    || fail "the holder of $address:$port not named: $said"
  [ -e "$tmp/server/server.pid" ] && fail "a server was left behind for $address:$port"
  kill -0 "$listener" || fail "the listener on $address:$port is gone"
  kill "$listener"
  wait "$listener" 2>/dev/null
  listener=
done

# A free port (the listener's, once it has gone): the server started there holds it.
fb_server_start "$tmp/server" "$port" secret || fail "no server on the free port $port"
pid=$(cat "$tmp/server/server.pid")
fb_port_holders "$port" | has "^$pid " || fail "port $port not held by the server started: $(fb_port_holders "$port")"
fb_server_stop "$tmp/server"
fb_process_runs "$pid" && fail "the server was not stopped"
[ -z "$(fb_port_holders "$port")" ] || fail "port $port still held after the stop"

# A folder given relative to the current folder: a login on the server works, and the server is
# stopped from anywhere.
(cd "$tmp" && fb_server_start relative "$port" secret) || fail "no server over a relative folder"
said=$(echo "create database 'localhost/$port:$tmp/relative/x.fdb' user 'SYSDBA' password 'secret'; select 'made' from rdb\$database;" \
  | isql-fb -q 2>&1)
echo "$said" | has made || fail "no login on the server over a relative folder: $said"
pid=$(cat "$tmp/relative/server.pid")
(cd / && fb_server_stop "${tmp#/}/relative") || fail "the server over a relative folder not stopped"
fb_process_runs "$pid" && fail "the server over a relative folder still runs"

# A pid file left behind whose number another process has now: that process stays, the file goes.
sleep 600 &
bystander=$!
echo "$bystander" >"$tmp/relative/server.pid"
said=$(fb_server_stop "$tmp/relative" 2>&1)
kill -0 "$bystander" 2>/dev/null || fail "fb_server_stop ended a process that was not its server"
[ -e "$tmp/relative/server.pid" ] && fail "the stale pid file stayed"
echo "$said" | has -F "процесс $bystander, который назван в $tmp/relative/server.pid, не этот сервер" \
  || fail "the stale pid file not told: $said"

# A server whose program an update of the package replaced while it ran is stopped all the same.
cp /usr/sbin/firebird "$tmp/firebird-before-update"
FB_SERVER=$tmp/firebird-before-update fb_server_start "$tmp/relative" "$port" secret || fail "no server from the program's copy"
pid=$(cat "$tmp/relative/server.pid")
rm "$tmp/firebird-before-update"
said=$(FB_SERVER=$tmp/firebird-before-update fb_server_stop "$tmp/relative" 2>&1)
fb_process_runs "$pid" && { kill -9 "$pid"; fail "the server whose program was replaced still runs: $said"; }
[ -e "$tmp/relative/server.pid" ] && fail "the pid file of the server stopped stayed"

# A server stopped through a link to its folder is stopped as through the folder.
fb_server_start "$tmp/relative" "$port" secret || fail "no server to stop through a link"
pid=$(cat "$tmp/relative/server.pid")
ln -s "$tmp/relative" "$tmp/through"
said=$(fb_server_stop "$tmp/through" 2>&1) || fail "the stop through a link failed: $said"
fb_process_runs "$pid" && { kill -9 "$pid"; fail "the server stopped through a link still runs: $said"; }
[ -e "$tmp/relative/server.pid" ] && fail "the pid file of the server stopped through a link stayed"

# Another account's server is not this account's to stop: it runs on, its pid file stays, and the
# stop fails naming the account. (As root, an ordinary uid of its own tries it.)
if [ "$(id -u)" -eq 0 ]; then
  fb_server_start "$tmp/relative" "$port" secret || fail "no server for another account to stop"
  pid=$(cat "$tmp/relative/server.pid")
  chmod 755 "$tmp"
  lib=$(cd "$(dirname "$0")/../lib" && pwd)
  status=0
  said=$(setpriv --reuid=61999 --regid=61999 --clear-groups env -i HOME="$tmp" PATH="$PATH" \
    bash -c 'source "$1/firebird.sh" && fb_server_stop "$2"' _ "$lib" "$tmp/relative" 2>&1) || status=$?
  chmod 700 "$tmp"
  fb_process_runs "$pid" || fail "another account's stop ended the server: $said"
  [ $status -ne 0 ] || fail "another account's stop said it stopped: $said"
  [ -e "$tmp/relative/server.pid" ] || fail "another account's stop took the pid file: $said"
  echo "$said" | has -F "процесс $pid, названный в $tmp/relative/server.pid, запущен пользователем root" \
    || fail "the owner of the server not named: $said"
  echo "$said" | has '[A-Za-z]\{4,\}:' && fail "English in the refusal: $said"
  fb_server_stop "$tmp/relative" || fail "the server's own account could not stop it"

  # The account's own pid file whose number another account's process took since (no server):
  # stale as any other, it stops nothing and goes.
  mkdir "$tmp/taken"
  sleep 600 &
  stranger=$!
  echo "$stranger" >"$tmp/taken/server.pid"
  chown -R 61999:61999 "$tmp/taken"
  chmod 755 "$tmp"
  status=0
  said=$(setpriv --reuid=61999 --regid=61999 --clear-groups env -i HOME="$tmp" PATH="$PATH" \
    bash -c 'source "$1/firebird.sh" && fb_server_stop "$2"' _ "$lib" "$tmp/taken" 2>&1) || status=$?
  chmod 700 "$tmp"
  kill -0 "$stranger" 2>/dev/null || fail "the stop ended another account's process that was no server"
  kill "$stranger"
  [ $status -eq 0 ] || fail "the stale pid file naming another account's process failed the stop: $said"
  [ -e "$tmp/taken/server.pid" ] && fail "the stale pid file naming another account's process stayed: $said"
  echo "$said" | has -F "процесс $stranger, который назван в $tmp/taken/server.pid, не этот сервер" \
    || fail "the stale pid file naming another account's process not told: $said"
fi

# The programs' configuration as they make it, with a line of the user's own; a
# database in the folder.
data=$tmp/data
fb_private_root "$data/firebird"
echo "LockMemSize = 2097152" >> "$data/firebird/firebird.conf"
export FIREBIRD=$data/firebird FIREBIRD_LOCK=$data/firebird/lock
echo "create database '$data/stac.fdb' user 'SYSDBA'; create table t (n integer); commit;" | isql-fb -q \
  || fail "no database in the data folder"
cp -a "$data/firebird" "$tmp/before"
# What the server makes in the folder is its own; the rest is the programs'.
own=(-x lock -x server-root -x security3.fdb -x server.log -x server.pid)
unchanged() {
  local changed
  changed=$(diff -r --no-dereference "${own[@]}" "$tmp/before" "$data/firebird") \
    || fail "$1: the data folder's configuration changed: $(echo "$changed" | head -5)"
}
# A program holds the database in-process while the server serves it: they share the lock folder.
# The programs attach as SYSDBA, whose database it is; an ordinary account's own name has no
# rights on its tables (root alone is taken for SYSDBA without the name).
count() { awk 'NF == 1 && $1 ~ /^[0-9]+$/ { print $1 }'; }
coproc holder { isql-fb -q -user SYSDBA "$data/stac.fdb" 2>&1; }
holder_pid=$holder_PID
echo "insert into t values (1); commit; select 'ready' from rdb\$database;" >&"${holder[1]}"
written=
while read -r -t 30 line <&"${holder[0]}"; do
  [ "$line" = ready ] && break
  written+="$line "
done
[ "$line" = ready ] || fail "the program's connection did not write"
echo "$written" | has SQLSTATE && fail "the program's connection could not write: $written"
fb_server_start "$data/firebird" "$port" secret || fail "no server over the data folder on port $port"
unchanged "while the server runs"
said=$(echo "select count(*) from t;" | isql-fb -q -user SYSDBA -password secret "localhost/$port:$data/stac.fdb" 2>&1)
[ "$(echo "$said" | count)" = 1 ] || fail "the server did not serve the data folder's database: $said"
echo "insert into t values (2); commit; select count(*) from t;" >&"${holder[1]}"
eval "exec ${holder[1]}>&-"
held=$(cat <&"${holder[0]}")
wait "$holder_pid" 2>/dev/null
[ "$(echo "$held" | count)" = 2 ] || fail "the program's connection failed beside the server: $held"
fb_server_stop "$data/firebird"
unchanged "after the stop"
echo PASS
