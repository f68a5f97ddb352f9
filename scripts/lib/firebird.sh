# Shell helpers for a private Firebird 3 configuration folder and a loopback server.
# Sourced by scripts/test and scripts/run; every function takes the folder explicitly.

FB_LIBDIR=${FB_LIBDIR:-/usr/lib/x86_64-linux-gnu/firebird/3.0}
# The engine's server program.
FB_SERVER=${FB_SERVER:-/usr/sbin/firebird}

source "$(dirname "${BASH_SOURCE[0]}")/account.sh"

# fb_programs_root: the programs' own configuration folder, as they choose it when FIREBIRD is not
# set: one per account, whatever ZARED_DATA, XDG_DATA_HOME or the way they are started, so that
# every program, script and tool opens a database file under its one lock folder (DIR/lock). A
# server that shares the programs' files is started over it (fb_server_start).
fb_programs_root() {
  zared_home || return 1
  printf '%s\n' "$HOME/.local/share/zared/firebird"
}

# _fb_dir DIR: the folder as an absolute path, from the current folder, for the engine and the
# server resolve a relative one from folders of their own.
_fb_dir() {
  realpath -ms -- "$1"
}

# fb_private_root DIR: a configuration folder with ServerMode = SuperClassic so that several
# processes (both programs, a server, the tests) may open one database file at once.
fb_private_root() {
  local dir
  dir=$(_fb_dir "$1")
  _fb_root_files "$dir"
  mkdir -p "$dir/lock"
  [ -e "$dir/databases.conf" ] || : > "$dir/databases.conf"
  if [ ! -e "$dir/firebird.conf" ]; then
    cat > "$dir/firebird.conf" <<CONF
ServerMode = SuperClassic
UdfAccess = None
CONF
  fi
  # A page cache that holds a hospital's month (64 MB of 8 KB pages) instead of the engine's
  # 256 pages, which the intake of a few thousand cases outgrows. FB_CACHE_PAGES sets another
  # size (the tests' small databases need less, and every attachment fills its own cache).
  grep -q '^DefaultDbCachePages' "$dir/firebird.conf" ||
    echo "DefaultDbCachePages = ${FB_CACHE_PAGES:-8192}" >> "$dir/firebird.conf"
  fb_deadlock_timeout "$dir/firebird.conf"
}

# _fb_root_files DIR: what the engine reads from its root folder besides the configuration files.
# The character-set library must be a real copy: a link makes WIN1251 and the other
# non-built-in character sets fail.
_fb_root_files() {
  local dir=$1
  mkdir -p "$dir/intl"
  [ -e "$dir/plugins" ] || ln -s "$FB_LIBDIR/plugins" "$dir/plugins"
  [ -e "$dir/lib" ] || ln -s "$FB_LIBDIR/lib" "$dir/lib"
  [ -e "$dir/firebird.msg" ] || cp "$FB_LIBDIR/firebird.msg" "$dir/firebird.msg"
  [ -e "$dir/plugins.conf" ] || cp "$FB_LIBDIR/plugins.conf" "$dir/plugins.conf"
  [ -e "$dir/intl/libfbintl.so" ] || cp "$FB_LIBDIR/intl/libfbintl.so" "$dir/intl/libfbintl.so"
  [ -e "$dir/intl/fbintl.conf" ] || cp "$FB_LIBDIR/intl/fbintl.conf" "$dir/intl/fbintl.conf"
}

# fb_deadlock_timeout CONF: with FB_DEADLOCK_TIMEOUT set, the seconds a lock request waits before
# the engine looks for a deadlock, and for the owner of the lock having died. The engine's 10 s
# are what each wait on a process killed while it held locks costs (the tests kill many).
fb_deadlock_timeout() {
  local conf=$1
  [ -n "${FB_DEADLOCK_TIMEOUT:-}" ] || return 0
  grep -q '^DeadlockTimeout' "$conf" || echo "DeadlockTimeout = $FB_DEADLOCK_TIMEOUT" >> "$conf"
}

# fb_port_holders PORT: the processes that listen on TCP port PORT at any address, one
# "PID NAME" a line; a listener whose process this user may not see is "? ?". Read from /proc, so
# that nothing beyond the kernel's own tables is needed.
fb_port_holders() {
  local port=$1 inode fd pid found
  local hex
  hex=$(printf '%04X' "$port")
  for inode in $(awk -v p="$hex" 'FNR > 1 && $4 == "0A" { n = split($2, a, ":"); if (a[n] == p) print $10 }' \
                   /proc/net/tcp /proc/net/tcp6 2>/dev/null | sort -u); do
    found=
    for fd in $(find /proc/[0-9]*/fd -maxdepth 1 -lname "socket:\[$inode\]" 2>/dev/null); do
      pid=${fd#/proc/}
      pid=${pid%%/*}
      echo "$pid $(cat "/proc/$pid/comm" 2>/dev/null || echo '?')"
      found=1
    done
    [ -n "$found" ] || echo "? ?"
  done | sort -u
}

# The settings a server adds to its folder's configuration: they replace the folder's own lines
# of the same names.
_fb_server_keys='ServerMode|RemoteBindAddress|RemoteServicePort|SecurityDatabase|AuthServer|AuthClient|UserManager|WireCrypt'

# fb_server_start DIR PORT PASSWORD: a private server on 127.0.0.1:PORT over the configuration
# folder DIR (made when it has no firebird.conf yet): it shares DIR's lock folder with the programs
# that open the same files in-process, its security database lies inside DIR, and SYSDBA's
# password is set to PASSWORD. The server reads a configuration of its own, DIR/server-root:
# DIR's firebird.conf with the server's lines, so DIR's files, which the programs read, stay as
# they are, whether the server runs, was stopped or died. Writes DIR/server.pid.
# Refused, naming the port and its holder, when another process listens on the port (the
# system's own Firebird service on 3050, say): a client would reach that one, with its own
# users and passwords. Fails unless its own server holds the port.
fb_server_start() {
  local dir port=$2 password=$3 holders
  dir=$(_fb_dir "$1")
  holders=$(fb_port_holders "$port")
  if [ -n "$holders" ]; then
    echo "Сервер Firebird папки $dir не запущен: порт $port занят другим процессом (PID и имя: $(echo $holders))." >&2
    return 1
  fi
  [ -e "$dir/firebird.conf" ] || fb_private_root "$dir"
  mkdir -p "$dir/lock"
  local root=$dir/server-root
  _fb_root_files "$root"
  cp "$dir/databases.conf" "$root/databases.conf" 2>/dev/null || : > "$root/databases.conf"
  {
    grep -Eiv "^[[:space:]]*($_fb_server_keys)[[:space:]]*=" "$dir/firebird.conf" || true
    cat <<CONF
ServerMode = SuperClassic
RemoteBindAddress = 127.0.0.1
RemoteServicePort = $port
SecurityDatabase = $dir/security3.fdb
AuthServer = Srp
AuthClient = Srp, Legacy_Auth
UserManager = Srp
WireCrypt = Enabled
CONF
  } > "$root/firebird.conf.part"
  grep -q '^DefaultDbCachePages' "$root/firebird.conf.part" ||
    echo "DefaultDbCachePages = ${FB_CACHE_PAGES:-8192}" >> "$root/firebird.conf.part"
  fb_deadlock_timeout "$root/firebird.conf.part"
  mv -f "$root/firebird.conf.part" "$root/firebird.conf"
  if [ ! -e "$dir/security3.fdb" ]; then
    FIREBIRD=$root FIREBIRD_LOCK=$dir/lock isql-fb -q <<SQL >/dev/null
create database '$dir/security3.fdb' user 'SYSDBA';
input '/usr/share/firebird/3.0/security.sql';
commit;
SQL
    FIREBIRD=$root FIREBIRD_LOCK=$dir/lock isql-fb -q -user SYSDBA "$dir/security3.fdb" <<SQL >/dev/null
create or alter user SYSDBA password '$password' using plugin Srp;
commit;
SQL
  fi
  FIREBIRD=$root FIREBIRD_LOCK=$dir/lock "$FB_SERVER" >"$dir/server.log" 2>&1 &
  local pid=$! i
  echo $pid > "$dir/server.pid"
  for i in $(seq 1 100); do
    holders=$(fb_port_holders "$port")
    # A here-string, not a pipe: under the callers' pipefail, grep -q quitting at its match
    # could kill the echo and make the server just started look like another one.
    if grep -q "^$pid " <<<"$holders"; then return 0; fi
    if [ -n "$holders" ] || ! kill -0 "$pid" 2>/dev/null; then break; fi
    sleep 0.1
  done
  # The process just started is this call's own.
  _fb_end_server "$pid"
  rm -f "$dir/server.pid"
  if [ -n "$holders" ]; then
    echo "Сервер Firebird папки $dir остановлен: порт $port занят другим процессом (PID и имя: $(echo $holders))." >&2
  else
    echo "Сервер Firebird на порту $port не запустился; подробности в $dir/server.log." >&2
  fi
  return 1
}

# _fb_is_server PID DIR: whether the process is the server fb_server_start started over DIR (the
# engine's server program, with DIR's server configuration): a process that took the number of a
# server that has ended, or any process after a reboot, is not. A server whose program an update
# of the package replaced since runs the removed file, which the kernel names with " (deleted)".
_fb_is_server() {
  local pid=$1 dir=$2 exe root
  exe=$(readlink "/proc/$pid/exe" 2>/dev/null) || return 1
  [ "$exe" = "$FB_SERVER" ] || [ "$exe" = "$FB_SERVER (deleted)" ] || return 1
  root=$(tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | sed -n 's/^FIREBIRD=//p' | head -n 1)
  [ -n "$root" ] || return 1
  # The folder as the server was given it and as it is given now, either perhaps through a link.
  [ "$(realpath -m -- "$root")" = "$(realpath -m -- "$dir/server-root")" ]
}

# _fb_runs_server_program PID: whether the process runs the engine's server program, as its
# command line (which every account may read) names it.
_fb_runs_server_program() {
  local arg0=
  IFS= read -r -d '' arg0 <"/proc/$1/cmdline" 2>/dev/null || [ -n "$arg0" ] || return 1
  [ "$arg0" = "$FB_SERVER" ] || [ "${arg0##*/}" = "${FB_SERVER##*/}" ]
}

# _fb_process_owner PID: the account a process of this machine runs under, by name; empty when
# it does not run.
_fb_process_owner() {
  stat -c %U "/proc/$1" 2>/dev/null
}

# fb_server_stop DIR: stops the server that fb_server_start started over DIR, when it still runs;
# a pid file that names another process (the server ended, its number taken since) stops
# nothing and goes.
fb_server_stop() {
  local dir owner me
  dir=$(_fb_dir "$1")
  [ -s "$dir/server.pid" ] || return 0
  local pid
  pid=$(cat "$dir/server.pid" 2>/dev/null) || {
    echo "Сервер Firebird папки $dir не остановлен: файл $dir/server.pid не прочитан ($(zared_reason_not_writable "$dir/server.pid"))." >&2
    return 1
  }
  me=$(id -un 2>/dev/null || id -u)
  owner=$( [[ $pid =~ ^[0-9]+$ ]] && _fb_process_owner "$pid" || true)
  # Another account's server is not this account's to stop, nor to judge by its environment;
  # another account's process that runs no server at all took the number of a server that has
  # ended (after a reboot, say), and the pid file goes as any stale one does.
  if [ -n "$owner" ] && [ "$owner" != "$me" ] && [ "$(id -u)" -ne 0 ] && _fb_runs_server_program "$pid"; then
    echo "Сервер Firebird папки $dir не остановлен: процесс $pid, названный в $dir/server.pid, запущен пользователем" \
      "$owner. Остановить его может он сам (fb_server_stop $dir) или администратор; файл $dir/server.pid оставлен." >&2
    return 1
  fi
  if ! [[ $pid =~ ^[0-9]+$ ]] || ! _fb_is_server "$pid" "$dir"; then
    if [ -n "$owner" ]; then
      echo "Сервер Firebird папки $dir не остановлен: процесс $pid, который назван в $dir/server.pid, не этот сервер" \
        "(тот уже завершился); файл удален." >&2
    fi
    _fb_remove_pid_file "$dir" || return 1
    return 0
  fi
  _fb_end_server "$pid"
  _fb_remove_pid_file "$dir"
}

# _fb_remove_pid_file DIR: removes DIR/server.pid, telling in Russian why it could not.
_fb_remove_pid_file() {
  rm -f -- "$1/server.pid" 2>/dev/null && return 0
  echo "Файл $1/server.pid не удален: $(zared_reason_not_writable "$1/server.pid"). Удалите его сами или попросите" \
    "владельца папки $1." >&2
  return 1
}

# fb_process_runs PID: whether the process still runs. One that has ended but is not yet reaped
# by its parent (the server's is the system's first process once its starter is gone) runs no
# more, though `kill -0` still finds it.
fb_process_runs() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

# _fb_end_server PID: ends a server process. It may hang in its shutdown while an attachment is
# being torn down: it is given ten seconds, then ended outright, so that no caller waits for ever;
# it returns once the process has ended (five seconds more at the most after the kill).
_fb_end_server() {
  local pid=$1 i
  kill "$pid" 2>/dev/null || true
  for i in $(seq 1 100); do
    fb_process_runs "$pid" || break
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
  for i in $(seq 1 50); do
    fb_process_runs "$pid" || break
    sleep 0.1
  done
  wait "$pid" 2>/dev/null || true
}
