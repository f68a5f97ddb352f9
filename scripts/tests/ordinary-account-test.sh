#!/usr/bin/env bash
# What a user of the fund meets with an ordinary account, not root: the README's first start
# (scripts/run: the databases, the sample reports priced in a throw-away database, the settings),
# made whole or not at all, its refusals in Russian, zared-report on the database it made,
# `create-db ident`, and the tests of the suite that copy throw-away databases and start the
# programs the ways the README names, each run as that account. The suite runs as root, whom the
# database engine takes for its administrator and the file system lets do anything: here an
# unprivileged uid of the test's own, named through libnss_wrapper, with a home of its own, runs
# all of it. Run as an ordinary account, the script runs it as that account itself.
#
#   ordinary-account-test.sh <source tree> <build folder>
set -uo pipefail
src=$1
build=$2
tmp=$(mktemp -d)
cleanup() { rm -rf "$tmp"; }
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
# grep -q quits at its first match: under pipefail the writer of the pipe then dies of SIGPIPE
# and a check that matched reads as failed. `has` takes its whole input before it looks.
has() { local text; text=$(cat); grep -q "$@" <<<"$text"; }
skip() { echo "[ ZARED SKIP ] $*"; exit 0; }
chmod 755 "$tmp"
home=$tmp/home
mkdir -p "$home"

# Words no sentence of ours holds: the engine's, the shell's and the system's English.
english='permission denied|cannot |no such|unbound variable|sql code|error while|i/o error|not permitted|deadlock'

# A sanitised build's programs (scripts/test --sanitize) check and report as the suite's own do:
# their options, with the suppressions of other libraries' memory, go with the account's
# environment. AddressSanitizer stops a program where a preloaded library comes before its
# runtime: the runtime is preloaded first, before libnss_wrapper.
sanitizer_env=()
for option in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS; do
  [ -z "${!option:-}" ] || sanitizer_env+=("$option=${!option}")
done
preload=/usr/lib/x86_64-linux-gnu/libnss_wrapper.so
asan_runtime=$(ldd "$build/db/zared-createdb" 2>/dev/null | awk '/libasan\.so/ { print $3; exit }')
[ -z "$asan_runtime" ] || preload=$asan_runtime:$preload

if [ "$(id -u)" -eq 0 ]; then
  uid=61990
  while getent passwd "$uid" >/dev/null || getent group "$uid" >/dev/null; do uid=$((uid + 1)); done
  name=zared-user
  names=$tmp/names
  mkdir -p "$names"
  printf 'root:x:0:0:root:/root:/bin/sh\n%s:x:%s:%s:%s:%s:/bin/bash\n' "$name" "$uid" "$uid" "$name" "$home" >"$names/passwd"
  printf 'root:x:0:\n%s:x:%s:\n' "$name" "$uid" >"$names/group"
  chmod -R a+rX "$names"
  chown "$uid:$uid" "$home"
  chmod 700 "$home"
  [ -e /usr/lib/x86_64-linux-gnu/libnss_wrapper.so ] || fail "libnss_wrapper is missing: scripts/install-deps installs it"
  as() {
    setpriv --reuid="$uid" --regid="$uid" --clear-groups env -i HOME="$home" USER="$name" LOGNAME="$name" PATH="$PATH" \
      LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$home" "${sanitizer_env[@]}" \
      LD_PRELOAD="$preload" NSS_WRAPPER_PASSWD="$names/passwd" \
      NSS_WRAPPER_GROUP="$names/group" "$@"
  }
  as test -x "$build/db/zared-createdb" -a -r "$src/db/report/100-central.sql" -a -x "$src/scripts/run" \
    || skip "another account cannot reach this tree ($src, $build): clone it where every account may read it to run this test"
else
  name=$(id -un)
  as() {
    env -i HOME="$home" USER="$name" LOGNAME="$name" PATH="$PATH" LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen \
      XDG_RUNTIME_DIR="$home" "${sanitizer_env[@]}" "$@"
  }
fi
as test "$(as id -un)" = "$name" || fail "the account has no name: $(as id 2>&1)"

# A build folder for scripts/run started with ZARED_SKIP_BUILD: the build's own tools, and in
# place of the programs stand-ins that say where they started and end.
fake_build() {
  local b=$1 tool
  for tool in db/zared-createdb bench/reportgen/zared-reportgen platform/ini/zared-ini; do
    mkdir -p "$b/$(dirname "$tool")"
    ln -s "$build/$tool" "$b/$tool"
  done
  mkdir -p "$b/tolvek" "$b/vorlask"
  printf '#!/bin/sh\necho "started in $PWD"\n' >"$b/tolvek/tolvek"
  printf '#!/bin/sh\necho "vorlask started"\n' >"$b/vorlask/vorlask"
  chmod +x "$b/tolvek/tolvek" "$b/vorlask/vorlask"
}
as_run() { as env ZARED_SKIP_BUILD=1 "$@"; }
# Rows of a table of a database of the account's, read as the programs open it.
rows() {
  as env FIREBIRD="$home/.local/share/zared/firebird" FIREBIRD_LOCK="$home/.local/share/zared/firebird/lock" \
    isql-fb -q -user SYSDBA "$1" <<<"set heading off; select count(*) from $2;" 2>&1 | awk 'NF == 1 { print $1 }'
}

# ---- the first start, as the README's first hour has it ----
b=$home/build
as mkdir -p "$b" && as bash -c "$(declare -f fake_build); build='$build'; fake_build '$b'" || fail "no build folder for the account"
data=$home/.local/share/zared
out=$(as_run BUILD_DIR="$b" bash "$src/scripts/run" tolvek 2>&1) || fail "the first start failed: $out"
echo "$out" | has -F "started in $data" || fail "Tolvek not started in the data folder: $out"
echo "$out" | has -iE "$english" && fail "English in what the first start said: $out"
for table in MES PISTAC PLANINDEX PASS_LPU SPR_KSG SPR_KSG_COST; do
  n=$(rows "$data/stac2018.fdb" "$table")
  [ -n "$n" ] && [ "$n" -gt 0 ] || fail "the samples' rows of $table are not in the database: $n"
done
for sample in 2018/03_2018/OKB 2018/02_2018/OKB; do
  [ -n "$(ls -A "$data/reports/$sample" 2>/dev/null)" ] || fail "the sample report $sample is not written: $out"
done
[ -e "$data/acts.fdb" ] && [ -e "$data/tolvek.ini" ] || fail "the acts database or the settings are missing: $out"
[ -z "$(find "$data" -name '.making-*')" ] || fail "working names left: $(find "$data" -name '.making-*')"
[ -e "$data/.zared-first-start.lock" ] && fail "the first start left its lock file in the data folder"

# zared-report on the database the first start made, as the account.
ini=$home/vorlask.ini
as touch "$ini"
out=$(as "$build/vorlask/reports/driver/zared-report" --database "$data/stac2018.fdb" --year 2018 --job sample-lpu \
  --output "$home/out" --templates "$src/templates" --settings "$ini" --from 1 --to 3 --ts 1 --oplat 1 --groups 6 2>&1) \
  || fail "zared-report failed as an ordinary account: $out"
echo "$out" | has "Сохранено: $home/out/" || fail "zared-report saved nothing: $out"

# ---- a first start that cannot finish ----
# The samples cannot be priced: the start says so in Russian, starts no program and leaves no
# database under its name; the next start makes everything.
failing=$home/failing-build
as bash -c "$(declare -f fake_build); build='$build'; fake_build '$failing'" || fail "no failing build folder"
as rm "$failing/bench/reportgen/zared-reportgen"
as bash -c "printf '#!/bin/sh\necho \"zared-reportgen: отчет не записан\" >&2\nexit 1\n' >'$failing/bench/reportgen/zared-reportgen'"
as chmod +x "$failing/bench/reportgen/zared-reportgen"
second=$home/second
status=0
out=$(as_run BUILD_DIR="$failing" ZARED_DATA="$second" bash "$src/scripts/run" tolvek 2>&1) || status=$?
[ $status -eq 1 ] || fail "a first start that could not price its samples: status $status: $out"
echo "$out" | has -F "Первый запуск не завершен" || fail "the unfinished first start not told: $out"
echo "$out" | has 'started in' && fail "a program started after an unfinished first start: $out"
[ -e "$second/stac2018.fdb" ] && fail "a report database without its samples stands: $out"
out=$(as_run BUILD_DIR="$b" ZARED_DATA="$second" bash "$src/scripts/run" tolvek 2>&1) || fail "the next start failed: $out"
[ "$(rows "$second/stac2018.fdb" MES)" -gt 0 ] 2>/dev/null || fail "the next start did not finish the samples: $out"
[ -n "$(ls -A "$second/reports/2018/03_2018/OKB" 2>/dev/null)" ] || fail "the next start wrote no sample: $out"

# ---- what the scripts refuse, in Russian with what to do ----
as touch "$home/a-file"
status=0
out=$(as_run BUILD_DIR="$b" ZARED_DATA="$home/a-file" bash "$src/scripts/run" tolvek 2>&1) || status=$?
[ $status -eq 2 ] && echo "$out" | has -F "Папка данных $home/a-file (ZARED_DATA) не папка" || fail "ZARED_DATA naming a file: $status: $out"
if [ "$(id -u)" -eq 0 ]; then
  # Without HOME the account's home is its home all the same, as the programs take it.
  out=$(as_run BUILD_DIR="$b" env -u HOME bash "$src/scripts/run" tolvek 2>&1) || fail "a start without HOME failed: $out"
  echo "$out" | has -F "started in $data" || fail "a start without HOME took another data folder: $out"
fi
# A tree whose settings files the account may not write (root's, or another account's clone): each
# is named with the reason before anything is made, and no database stands in the data folder.
closed=$tmp/closed-build
fake_build "$closed"
chmod a-w "$closed/vorlask" "$closed/tolvek"
third=$home/third
status=0
out=$(as_run BUILD_DIR="$closed" ZARED_DATA="$third" bash "$src/scripts/run" tolvek 2>&1) || status=$?
chmod u+w "$closed/vorlask" "$closed/tolvek"
[ $status -eq 1 ] || fail "a start on settings it may not write: status $status: $out"
echo "$out" | has -F "Файл настроек $closed/vorlask/vorlask.ini не записать: нет прав на запись в папку $closed/vorlask" \
  || fail "the settings file and the reason not named: $out"
echo "$out" | has -F "Ничего не создано, программа не запущена." || fail "not told that nothing was made: $out"
echo "$out" | has 'started in' && fail "a program started on settings it could not write: $out"
[ -e "$third" ] && fail "the data folder was made by a start that could not write its settings: $out"
echo "$out" | has -iE "$english" && fail "English in the refusal of the settings: $out"

# Settings files of the account's own that it cannot use: each named with the reason and what to
# do (its own file wants its rights back, not another tree), in Russian, before anything is made.
mine=$home/mine
as mkdir -p "$mine"
as bash -c "echo '[Options]' >'$mine/tolvek.ini' && chmod 000 '$mine/tolvek.ini'"
status=0
out=$(as_run BUILD_DIR="$b" ZARED_DATA="$mine" bash "$src/scripts/run" tolvek 2>&1) || status=$?
[ $status -eq 1 ] || fail "a start on its own settings file it may not read: status $status: $out"
echo "$out" | has -F "Файл настроек $mine/tolvek.ini не записать: нет прав на чтение файла (владелец $name)." \
  || fail "the unreadable settings file not named: $out"
echo "$out" | has -F "верните себе права на них (chmod u+rwX $mine/tolvek.ini)" || fail "no remedy for its own file: $out"
echo "$out" | has -F "своей копии дерева" && fail "its own file sent to another tree: $out"
echo "$out" | has -F "Ничего не создано, программа не запущена." || fail "not told that nothing was made: $out"
as rm -f "$mine/tolvek.ini"
as ln -s "$mine/other.ini" "$mine/tolvek.ini"
as ln -s "$mine/tolvek.ini" "$mine/other.ini"
status=0
out=$(as_run BUILD_DIR="$b" ZARED_DATA="$mine" bash "$src/scripts/run" tolvek 2>&1) || status=$?
[ $status -eq 1 ] || fail "a start on a settings file that is a loop of links: status $status: $out"
echo "$out" | has -F "Файл настроек $mine/tolvek.ini не записать: это ссылка, которая ведет по кругу к самой себе" \
  || fail "the loop of links not named: $out"
[ -L "$mine/tolvek.ini" ] || fail "the loop of links was replaced: $out"
[ -e "$mine/reports" ] && fail "the data folder was filled by a start that refused: $out"
echo "$out" | has -iE "$english|too many" && fail "English in the refusal of a loop of links: $out"

# Another account's build folder (root's, or one the account may not write): the start says so in
# Russian before it builds anything, never the build tools' English, and makes nothing.
foreign=$tmp/foreign-build
mkdir -p "$foreign/vorlask" "$foreign/tolvek"
if [ "$(id -u)" -eq 0 ]; then
  chown "$uid:$uid" "$foreign/vorlask" "$foreign/tolvek"
  foreign_owner=root
else
  chmod a-w "$foreign"
  foreign_owner=$name
fi
fifth=$home/fifth
status=0
out=$(as env BUILD_DIR="$foreign" ZARED_DATA="$fifth" bash "$src/scripts/run" tolvek 2>&1) || status=$?
chmod u+w "$foreign"
[ $status -eq 1 ] || fail "a start in a build folder it may not write: status $status: $out"
echo "$out" | has -F "Программы не собрать в папке сборки $foreign: нет прав на запись в папку $foreign (владелец $foreign_owner)." \
  || fail "the build folder and the reason not named: $out"
echo "$out" | has -F "Ничего не создано, программа не запущена." || fail "not told that nothing was made: $out"
echo "$out" | has -iE "$english|cmake|ninja" && fail "the build tools spoke: $out"
[ -e "$fifth" ] && fail "the data folder was made by a start that could not build: $out"
[ -e "$foreign/build.ninja" ] && fail "a build was begun: $out"

# zared-report into a folder the account may not write (another account's): refused with the
# reason and the folder's owner before the report is computed.
closed_out=$tmp/closed-out
mkdir -p "$closed_out"
chmod 755 "$closed_out"
[ "$(id -u)" -eq 0 ] || chmod a-w "$closed_out"
status=0
out=$(as "$build/vorlask/reports/driver/zared-report" --database "$data/stac2018.fdb" --year 2018 --job sample-lpu \
  --output "$closed_out" --templates "$src/templates" --settings "$ini" --from 1 --to 3 --ts 1 --oplat 1 --groups 6 2>&1) \
  || status=$?
chmod u+w "$closed_out"
[ $status -eq 2 ] || fail "zared-report into a folder it may not write: status $status: $out"
echo "$out" | has -F "Отчет не построен: его некуда сохранить (--output $closed_out): нет прав на запись в папку $closed_out (ее владелец $foreign_owner)." \
  || fail "the output folder, the reason and its owner not named: $out"
echo "$out" | has -F "Сохранено" && fail "zared-report saved into a folder it may not write: $out"
status=0
out=$(as_run BUILD_DIR="$b" bash "$src/scripts/create-db" --sample report "$home/sample.fdb" 2>&1) || status=$?
[ $status -eq 2 ] && echo "$out" | has -- '--seed' || fail "create-db --sample without --seed: $status: $out"
[ -e "$home/sample.fdb" ] && fail "create-db --sample without --seed made a database"
out=$(as_run BUILD_DIR="$b" bash "$src/scripts/create-db" ident "$home/ident.fdb" 2>&1) || fail "create-db ident failed: $out"
[ "$(rows "$home/ident.fdb" PACIENT)" = 0 ] || fail "the identification database has no table of answers: $out"
echo "$out" | has -iE "$english" && fail "English from create-db: $out"

# ---- the suite's tests that copy throw-away databases and start the programs, as the account ----
# Its own Firebird configuration and database templates; the suite's servers serve it, their
# databases made in folders of its own.
as mkdir -p "$home/test-firebird/templates" "$home/test-firebird/server-db" "$home/test-firebird/engine-locks-db"
as bash -c "source '$src/scripts/lib/firebird.sh'; FB_CACHE_PAGES=${FB_CACHE_PAGES:-2048} FB_DEADLOCK_TIMEOUT=${FB_DEADLOCK_TIMEOUT:-1} fb_private_root '$home/test-firebird/embedded'" \
  || fail "no Firebird configuration for the account"
suite() {
  as env FIREBIRD="$home/test-firebird/embedded" FIREBIRD_LOCK="$home/test-firebird/embedded/lock" \
    ZARED_TEST_TEMPLATE_DIR="$home/test-firebird/templates" \
    ZARED_TEST_FB_SERVER="${ZARED_TEST_FB_SERVER:-}" ZARED_TEST_FB_PASSWORD="${ZARED_TEST_FB_PASSWORD:-}" \
    ZARED_TEST_FB_DIR="$home/test-firebird/server-db" ZARED_TEST_FB_SERVER_FOLDER="${ZARED_TEST_FB_SERVER_FOLDER:-}" \
    ZARED_TEST_FB_ENGINE_LOCKS_SERVER="${ZARED_TEST_FB_ENGINE_LOCKS_SERVER:-}" \
    ZARED_TEST_FB_ENGINE_LOCKS_DIR="$home/test-firebird/engine-locks-db" \
    GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=safe.directory GIT_CONFIG_VALUE_0='*' \
    "$@"
}
for run in \
  "db/db_tool_tests" \
  "platform/ini/platform_ini_tests" \
  "platform/db/platform_db_tests --gtest_filter=SchemaSync*:LockFolderGuard.*" \
  "tolvek/core/tolvek_core_tests --gtest_filter=TolvekWindowTest.ASettingsFile*" \
  "smoke/smoke_tests --gtest_filter=LockFolderTest.*:ReadmeWorkplacesTest.*:EveryWindowTest.*"; do
  words=($run)
  # The windows' tests run on the screen CTest gives them, a laptop's.
  screen=offscreen
  [ "${words[0]}" != smoke/smoke_tests ] || screen=offscreen:configfile=$src/smoke/tests/laptop/laptop-screen.json
  # The suite's own skip marker stays inside: only this script says whether it ran.
  out=$(cd "$home" && suite env QT_QPA_PLATFORM="$screen" "$build/${words[0]}" "${words[@]:1}" 2>&1 \
        | sed 's/\[ ZARED SKIP \]/[ skipped ]/')
  status=$?
  echo "$out" | grep -E '^\[ +(OK|FAILED|SKIPPED) +\]' | sed "s|^|${words[0]##*/}: |"
  [ $status -eq 0 ] || fail "${words[0]} failed as an ordinary account: $(echo "$out" | grep -v '^QStandardPaths' | tail -80)"
done
echo PASS
