#!/usr/bin/env bash
# fb_server_start of scripts/lib/firebird.sh: on a port another process listens on (at the
# loopback address or at every address, as the system's own Firebird service listens on 3050) it
# starts nothing and fails naming the port and the process; on a free port its own server holds
# the port, and fb_server_stop ends it.
set -uo pipefail
source "$(dirname "$0")/../lib/firebird.sh"
tmp=$(mktemp -d)
listener=
cleanup() {
  [ -z "$listener" ] || kill "$listener" 2>/dev/null
  fb_server_stop "$tmp/server"
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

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
  echo "$said" | grep -q "port $port is held by another process (PID and name: $listener python3)" \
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
fb_port_holders "$port" | grep -q "^$pid " || fail "port $port not held by the server started: $(fb_port_holders "$port")"
fb_server_stop "$tmp/server"
kill -0 "$pid" 2>/dev/null && fail "the server was not stopped"
[ -z "$(fb_port_holders "$port")" ] || fail "port $port still held after the stop"
echo PASS
