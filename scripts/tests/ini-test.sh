#!/usr/bin/env bash
# The settings files of scripts/run. The helpers, through the programs' own reader: a key of one
# section is set to the new path and the change told, the same key of another section and the
# file's other lines (sections, code page bytes, CR LF, other keys) stay byte for byte, a missing
# key is told, not invented, and a value the file's code page cannot hold is refused. The
# script's own settings: a vorlask.ini of two years keeps the other year's database, a missing
# year section is added whole, what points into an older data folder of the script's is pointed
# at the current one, and what the user pointed elsewhere (a server, another folder, a connection
# string, an empty acts database) stays byte for byte and is told as left with the reason, also
# when scripts/run itself starts a program on a server workstation's settings. Data folders made
# by the version before the mark: their settings are pointed here, and a setting naming such a
# folder is pointed here too, as is one naming a data folder since removed. Section headers with
# blanks or a comment, in either file: the setting the program reads is the one pointed and the
# one printed. A data folder given relative to the current folder is named by absolute paths.
# Both files change or neither: a folder one of them cannot name in its code page changes
# nothing and is told with what to do. A folder whose path holds "=" and ";" is a path; a
# removed server workstation's intake program is pointed here; a settings file that is a named
# pipe is refused at once; a sample's folder that holds a report keeps it. zared-ini refuses
# names and values the programs would read otherwise.
#
#   ini-test.sh <build folder>
set -uo pipefail
export BUILD_DIR=$1
source "$(dirname "$0")/../lib/run-settings.sh"
run=$(cd "$(dirname "$0")/.." && pwd)/run
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
# grep -q quits at its first match: under pipefail the writer of the pipe then dies of SIGPIPE
# and a check that matched reads as failed. `has` takes its whole input before it looks.
has() { local text; text=$(cat); grep -q "$@" <<<"$text"; }
cp866() { printf '%s' "$1" | iconv -f UTF-8 -t CP866; }
cp1251() { printf '%s' "$1" | iconv -f UTF-8 -t CP1251; }

# ---- the helpers ----
ini=$tmp/vorlask.ini
{
  printf '[Params]\r\nAKTConStr=/old/acts.fdb\r\nWho_Detail=2\r\n[DataBases]\r\nStac2018='
  cp866 'Стационар 2018'
  printf '\r\n[Stac2018]\r\nmainsdb = /old/stac2018.fdb\r\nYear=2018\r\n[stac2019]\r\nMainSDB=/srv/stac2019.fdb\r\n'
} >"$ini"
chmod 640 "$ini"
expected=$tmp/expected.ini
sed 's#^AKTConStr=.*#AKTConStr=/new/acts.fdb\r#; s#^mainsdb = .*#mainsdb = /new/a b\&c/stac2018.fdb\r#' "$ini" >"$expected"

[ "$(ini_value "$ini" STAC2018 MainSDB)" = "/old/stac2018.fdb" ] || fail "value of a key with blanks round the ="
[ "$(ini_value "$ini" Stac2019 mainsdb)" = "/srv/stac2019.fdb" ] || fail "value of the other section"
[ -z "$(ini_value "$ini" Params MainSDB)" ] || fail "a key read from another section"
told=$(ini_point "$ini" Stac2018 MainSDB '/new/a b&c/stac2018.fdb'; ini_point "$ini" Params AKTConStr /new/acts.fdb
       ini_point "$ini" Stac2018 Year 2018)
cmp -s "$ini" "$expected" || { diff <(cat -A "$ini") <(cat -A "$expected"); fail "file not as expected"; }
echo "$told" | has '\[Stac2018\] MainSDB был "/old/stac2018.fdb", теперь "/new/a b&c/stac2018.fdb"' || fail "change not told: $told"
echo "$told" | has 'Year' && fail "an unchanged key was told: $told"
[ "$(stat -c %a "$ini")" = 640 ] || fail "mode of the file changed"
missing=$(ini_point "$ini" Params ExcelPath /tree/templates 2>&1)
echo "$missing" | has 'нет ключа ExcelPath' || fail "a missing key not told: $missing"
grep -q ExcelPath "$ini" && fail "a missing key was added"
ini_point "$ini" Stac2020 MainSDB /x 2>/dev/null
cmp -s "$ini" "$expected" || fail "pointing a key of a missing section changed the file"

# A key added to a section goes below its last line, a missing section to the end.
ini_add "$ini" Stac2019 Year 2019
ini_add "$ini" Stac2020 MainSDB /data/stac2020.fdb
[ "$(ini_value "$ini" Stac2019 Year)" = 2019 ] || fail "added key not read back"
[ "$(tail -n 4 "$ini" | tr -d '\r')" = "$(printf 'MainSDB=/srv/stac2019.fdb\nYear=2019\n[Stac2020]\nMainSDB=/data/stac2020.fdb')" ] \
  || { cat -A "$ini"; fail "keys not added where they belong"; }
[ "$(ini_value "$ini" Stac2018 Year)" = 2018 ] || fail "an added key changed another section"

# A value goes into the file in the file's code page (CP1251 here, as the names in CP866 make
# it) and reads back as given; one that code page cannot hold is refused, the file as it was.
ini_point "$ini" Params AKTConStr '/данные/acts.fdb' >/dev/null || fail "a Cyrillic path was refused"
grep -qa "^AKTConStr=$(cp1251 '/данные/acts.fdb')"$'\r$' "$ini" || fail "the path is not written in CP1251"
[ "$(ini_value "$ini" Params AKTConStr)" = '/данные/acts.fdb' ] || fail "the Cyrillic path does not read back"
cp "$ini" "$tmp/before.ini"
out=$(ini_point "$ini" Params AKTConStr '/数据/acts.fdb' 2>&1) && fail "a path CP1251 cannot hold was written: $out"
cmp -s "$ini" "$tmp/before.ini" || fail "a refused value changed the file"
echo "$out" | has -F "[Params] AKTConStr не записан: кодировка файла windows-1251 не вмещает значение \"/数据/acts.fdb\"" \
  || fail "the refusal is not told: $out"
# A section's name the code page cannot hold is named as such, not blamed on the value.
out=$("$BUILD_DIR/platform/ini/zared-ini" set "$ini" 'Stac✓' MainSDB /x.fdb 2>&1) && fail "a section CP1251 cannot hold was written: $out"
echo "$out" | has -F "не вмещает имя раздела \"Stac✓\"" || fail "the section's name not named: $out"
cmp -s "$ini" "$tmp/before.ini" || fail "a refused section changed the file"

# ---- the settings scripts/run writes ----
root=$tmp/tree
build=$tmp/tree/build
data=$tmp/data
mkdir -p "$build/vorlask" "$data"
mark_data_folder "$data"
# An older data folder of the script's, marked as every start since the mark marks its folder:
# what points there is the script's own.
old=$tmp/old
mkdir -p "$old"
mark_data_folder "$old"
# The entry of the login dialog's list, in the DOS code page.
has_entry() { grep -qa "^Stac2018=$(cp866 "$2")"$'\r$' "$1"; }

# First run: every file written whole and read back.
write_run_settings "$root" "$build" "$data" 2018 "$data/stac2018.fdb" "$data/acts.fdb" >/dev/null
v=$build/vorlask/vorlask.ini
[ "$(ini_value "$v" Stac2018 MainSDB)" = "$data/stac2018.fdb" ] || fail "new vorlask.ini: year database"
has_entry "$v" 'Стационар 2018' || fail "new vorlask.ini: the entry's name is not in CP866"
[ "$(ini_value "$v" Params ExcelPath)" = "$root/templates" ] || fail "new vorlask.ini: templates"
[ "$(ini_value "$v" Params TolvekPath)" = "$data/tolvek" ] || fail "new vorlask.ini: the intake program is not the data folder's"
[ "$(readlink "$data/tolvek")" = "$build/tolvek/tolvek" ] || fail "the data folder's tolvek is no link to the build's program"
[ "$(ini_value "$data/tolvek.ini" Options IBDBase)" = "$data/stac2018.fdb" ] || fail "new tolvek.ini: database"
# The batch upload's transport, with the folder of the seed's first hospital (UPLOAD_DIR "OKB").
[ "$(ini_value "$data/tolvek.ini" Region TransportFolder)" = "$data/transport" ] || fail "new tolvek.ini: no transport folder"
[ -d "$data/transport/OKB" ] || fail "the first hospital's transport folder was not made"
[ "$(ini_value "$build/tolvek/Tolvek.ini" Options ExcelPath)" = "$root/templates" ] || fail "new Tolvek.ini"
grep -q $'\r$' "$v" || fail "no CR LF line ends"
# The link follows the build folder; a program of the user's of that name stays, and is told.
ln -sfn /elsewhere/build/tolvek/tolvek "$data/tolvek"
told=$(write_run_settings "$root" "$build" "$data" 2018 "$data/stac2018.fdb" "$data/acts.fdb")
[ "$(readlink "$data/tolvek")" = "$build/tolvek/tolvek" ] || fail "the link does not follow the build folder"
echo "$told" | has -F "ссылка была на \"/elsewhere/build/tolvek/tolvek\", теперь на \"$build/tolvek/tolvek\"" \
  || fail "the link's new target not told: $told"
rm "$data/tolvek"
printf '#!/bin/sh\n' >"$data/tolvek"
told=$(write_run_settings "$root" "$build" "$data" 2018 "$data/stac2018.fdb" "$data/acts.fdb")
[ ! -L "$data/tolvek" ] && [ "$(cat "$data/tolvek")" = '#!/bin/sh' ] || fail "the user's program in the data folder was replaced"
echo "$told" | has -F "$data/tolvek оставлен" || fail "the user's program in the data folder not told as left: $told"
rm "$data/tolvek"

# A user's file of two years: only the script's year and the acts database are pointed; the
# user's own intake program stays.
{
  printf '[Params]\r\nAKTConStr=%s/acts.fdb\r\nWho_Detail=3\r\nExcelPath=/fund/templates\r\nTolvekPath=/opt/tolvek\r\n' "$old"
  printf '[DataBases]\r\nStac2017='; cp866 'Стационар 2017'; printf '\r\nStac2018='; cp866 'База 2018 года'
  printf '\r\n[Stac2017]\r\nMainSDB=%s/stac2017.fdb\r\nYear=2017\r\n[Stac2018]\r\nMainSDB=%s/stac2018.fdb\r\nYear=2018\r\n' "$old" "$old"
} >"$v"
sed 's#^AKTConStr=.*#AKTConStr='"$data"'/acts.fdb\r#; /^\[Stac2018\]/,$ s#^MainSDB=.*#MainSDB='"$data"'/stac2018.fdb\r#' "$v" >"$expected"
told=$(write_run_settings "$root" "$build" "$data" 2018 "$data/stac2018.fdb" "$data/acts.fdb")
cmp -s "$v" "$expected" || { diff <(cat -A "$v") <(cat -A "$expected"); fail "two years: file not as expected"; }
[ "$(ini_value "$v" Stac2017 MainSDB)" = "$old/stac2017.fdb" ] || fail "the other year's MainSDB changed"
echo "$told" | has 'Stac2017' && fail "the other year was told as changed: $told"
echo "$told" | has "\[Stac2018\] MainSDB был \"$old/stac2018.fdb\"" || fail "the year's change not told: $told"
echo "$told" | has -F '[Params] TolvekPath оставлен "/opt/tolvek": папка /opt не папка данных scripts/run' \
  || fail "the user's intake program not told as left with its reason: $told"

# A user's file without the script's year and intake program: they are added, the rest stays.
{
  printf '[Params]\r\nAKTConStr=%s\r\n[DataBases]\r\nStac2017=' "$data/acts.fdb"; cp866 'Стационар 2017'
  printf '\r\n[Stac2017]\r\nMainSDB=%s/stac2017.fdb\r\nYear=2017\r\n' "$old"
} >"$v"
{
  printf '[Params]\r\nAKTConStr=%s\r\nTolvekPath=%s\r\n[DataBases]\r\nStac2017=' "$data/acts.fdb" "$data/tolvek"; cp866 'Стационар 2017'
  printf '\r\nStac2018='; cp866 'Стационар 2018'
  printf '\r\n[Stac2017]\r\nMainSDB=%s/stac2017.fdb\r\nYear=2017\r\n[Stac2018]\r\nMainSDB=%s\r\nYear=2018\r\n' "$old" "$data/stac2018.fdb"
} >"$expected"
told=$(write_run_settings "$root" "$build" "$data" 2018 "$data/stac2018.fdb" "$data/acts.fdb")
cmp -s "$v" "$expected" || { diff <(cat -A "$v") <(cat -A "$expected"); fail "missing year: file not as expected"; }
[ "$(ini_value "$v" Stac2017 MainSDB)" = "$old/stac2017.fdb" ] || fail "the other year's MainSDB changed"
echo "$told" | has 'Stac2018' || fail "the added section not told: $told"
echo "$told" | has 'TolvekPath' || fail "the added intake program not told: $told"
# Run twice, nothing more changes and nothing is told.
cp "$v" "$tmp/once.ini"
cp "$data/tolvek.ini" "$tmp/once-tolvek.ini"
told=$(write_run_settings "$root" "$build" "$data" 2018 "$data/stac2018.fdb" "$data/acts.fdb" 2>&1)
cmp -s "$v" "$tmp/once.ini" || fail "a second run changed vorlask.ini"
cmp -s "$data/tolvek.ini" "$tmp/once-tolvek.ini" || fail "a second run changed tolvek.ini"
[ -z "$told" ] || fail "a second run told changes: $told"

# Tolvek's settings of an older data folder of the script's: its database, report folder and
# acts database are pointed here; its other keys stay.
printf '[Options]\r\nIBDBase=%s/stac2018.fdb\r\nREPPATH=%s/reports/\r\nWHO=\r\nWho_Detail=2\r\nAKTConStr=%s/acts.fdb\r\n[Region]\r\nHomeRegionCode=3400\r\n' \
  "$old" "$old" "$old" >"$data/tolvek.ini"
write_run_settings "$root" "$build" "$data" 2018 "$data/stac2018.fdb" "$data/acts.fdb" >/dev/null
[ "$(ini_value "$data/tolvek.ini" Options IBDBase)" = "$data/stac2018.fdb" ] || fail "tolvek.ini: database not pointed"
[ "$(ini_value "$data/tolvek.ini" Options REPPATH)" = "$data/reports" ] || fail "tolvek.ini: report folder not pointed"
[ "$(ini_value "$data/tolvek.ini" Options AKTConStr)" = "$data/acts.fdb" ] || fail "tolvek.ini: acts database not pointed"
[ "$(ini_value "$data/tolvek.ini" Options Who_Detail)" = 2 ] || fail "tolvek.ini: the role changed"
[ "$(ini_value "$data/tolvek.ini" Region HomeRegionCode)" = 3400 ] || fail "tolvek.ini: another section changed"

# Settings the user pointed elsewhere stay byte for byte, each named as left with its reason, in
# both files: a server (with and without its port), a folder of the user's that holds a
# database but is no data folder, a file of another name in the script's own data folder, a
# report folder whose folder is missing (a share not mounted: the file's database is not in
# it), an acts database given as a connection string and one left empty on purpose (no acts
# database). Each row: key, value, reason.
mkdir -p "$tmp/mine"
: >"$tmp/mine/stac2018.fdb"
leftRows=(
  "IBDBase|fbserver/3050:/srv/zared/stac2018.fdb|база на сервере fbserver/3050"
  "IBDBase|localhost:$old/stac2018.fdb|база на сервере localhost"
  "IBDBase|$tmp/mine/stac2018.fdb|папка $tmp/mine не папка данных scripts/run"
  "IBDBase|$old/copy-of-stac2018.fdb|в папке данных $old это не stac2018.fdb"
  "REPPATH|/mnt/fund/reports|папки /mnt/fund нет, а база данных этих настроек названа не в ней"
  "AKTConStr|Database=fbserver:/srv/zared/acts.fdb;User=SYSDBA|строка подключения"
  "AKTConStr||программа работает без базы актов"
)
for row in "${leftRows[@]}"; do
  key=${row%%|*}
  rest=${row#*|}
  value=${rest%%|*}
  why=${rest#*|}
  printf '[Options]\r\nIBDBase=%s\r\nREPPATH=%s\r\nWHO=lpu\r\nAKTConStr=%s\r\n' \
    "$data/stac2018.fdb" "$data/reports" "$data/acts.fdb" >"$data/tolvek.ini"
  ini_set "$data/tolvek.ini" Options "$key" "$value"
  printf '[Params]\r\nAKTConStr=%s\r\nTolvekPath=%s\r\n[DataBases]\r\nStac2018=Server\r\n[Stac2018]\r\nMainSDB=%s\r\nYear=2018\r\n' \
    "$data/acts.fdb" "$data/tolvek" "$data/stac2018.fdb" >"$v"
  case "$key" in
    AKTConStr) ini_set "$v" Params AKTConStr "$value" ;;
    # A database of the user's keeps the year the user gave it.
    *) ini_set "$v" Stac2018 MainSDB "$value" && ini_set "$v" Stac2018 Year 2019 ;;
  esac
  cp "$data/tolvek.ini" "$tmp/before-tolvek.ini"
  cp "$v" "$tmp/before.ini"
  told=$(write_run_settings "$root" "$build" "$data" 2018 "$data/stac2018.fdb" "$data/acts.fdb" 2>&1)
  cmp -s "$data/tolvek.ini" "$tmp/before-tolvek.ini" || fail "tolvek.ini: $key=\"$value\" was changed: $told"
  cmp -s "$v" "$tmp/before.ini" || fail "vorlask.ini: $key=\"$value\" was changed: $told"
  echo "$told" | has -F "tolvek.ini: [Options] $key оставлен \"$value\": $why" || fail "tolvek.ini: $key=\"$value\" not told as left for its reason: $told"
  [ "$key" = REPPATH ] && continue
  echo "$told" | has -F "vorlask.ini: [$([ "$key" = AKTConStr ] && echo Params || echo Stac2018)] $([ "$key" = AKTConStr ] && echo AKTConStr || echo MainSDB) оставлен \"$value\": $why" \
    || fail "vorlask.ini: \"$value\" not told as left for its reason: $told"
done

# scripts/run itself, with the programs and database tools as stand-ins and the settings tool of
# the build.
bin=$tmp/bin
mkdir -p "$bin/vorlask" "$bin/tolvek" "$bin/db" "$bin/bench/reportgen" "$bin/platform/ini"
printf '#!/bin/sh\necho started in "$(pwd)"\n' >"$bin/tolvek/tolvek"
printf '#!/bin/sh\necho vorlask started\n' >"$bin/vorlask/vorlask"
printf '#!/bin/sh\ntouch "$3"\n' >"$bin/db/zared-createdb"
# A stand-in that writes a report folder as the tool does (a folder, unless only references).
reportgen_stub='#!/bin/sh\n[ "$1" = --references-only ] || mkdir -p "$1"\n'
printf "$reportgen_stub" >"$bin/bench/reportgen/zared-reportgen"
chmod +x "$bin"/*/zared-* "$bin/tolvek/tolvek" "$bin/vorlask/vorlask" "$bin/bench/reportgen/zared-reportgen"
ln -s "$BUILD_DIR/platform/ini/zared-ini" "$bin/platform/ini/zared-ini"
vb=$bin/vorlask/vorlask.ini
run_script() { ZARED_SKIP_BUILD=1 BUILD_DIR=$bin FIREBIRD=$tmp/fb "$run" "$@" 2>&1; }

# A server workstation's settings: scripts/run makes its data folder and starts the program with
# the server's settings as they were, saying so.
station=$tmp/station
mkdir -p "$station"
server='127.0.0.1/3050:/srv/zared/stac2018.fdb'
printf '[Options]\r\nIBDBase=%s\r\nREPPATH=/mnt/fund/reports\r\nWHO=lpu\r\nWho_Detail=2\r\nAKTConStr=127.0.0.1/3050:/srv/zared/acts.fdb\r\n' \
  "$server" >"$station/tolvek.ini"
cp "$station/tolvek.ini" "$tmp/station-before.ini"
out=$(ZARED_DATA=$station run_script tolvek) || fail "scripts/run failed: $out"
cmp -s "$station/tolvek.ini" "$tmp/station-before.ini" || fail "scripts/run changed the server workstation's tolvek.ini: $out"
echo "$out" | has -F "[Options] IBDBase оставлен \"$server\": база на сервере 127.0.0.1/3050" || fail "scripts/run did not say it left the server: $out"
echo "$out" | has -F "База данных: $server" || fail "scripts/run named another database than the program's: $out"
echo "$out" | has -F "started in $station" || fail "Tolvek not started in the data folder: $out"
[ -e "$station/.zared-data" ] || fail "the data folder is not marked"

# ---- data folders of the version before the mark ----
# What scripts/run of that version leaves in a data folder: the databases, the sample reports,
# the output and engine folders and tolvek.ini naming the folder as it was given; no mark, no
# link. And vorlask.ini beside Vorlask as its last start left it, naming that start's folder and
# the tree's own intake program.
earlier_data_folder() {
  local d=$1
  mkdir -p "$d/reports/2018/03_2018/OKB" "$d/reports/2018/02_2018/OKB" "$d/output" "$d/firebird"
  : >"$d/stac2018.fdb"
  : >"$d/acts.fdb"
  printf '[Options]\r\nIBDBase=%s/stac2018.fdb\r\nREPPATH=%s/reports\r\nWHO=lpu\r\nWho_Detail=1\r\nAKTConStr=%s/acts.fdb\r\nStacionarPath=\r\n' \
    "$d" "$d" "$d" >"$d/tolvek.ini"
}
earlier_vorlask_ini() {
  local d=$1
  {
    printf '[Params]\r\nAKTConStr=%s/acts.fdb\r\nWho_Detail=1\r\nStacionarPath=\r\nDefaultDatabase=0\r\n' "$d"
    printf 'TolvekPath=%s/tolvek/tolvek\r\nExcelPath=%s/templates\r\n[DataBases]\r\nStac2018=' "$bin" "$root"
    cp866 'Стационар 2018'
    printf '\r\n[Stac2018]\r\nMainSDB=%s/stac2018.fdb\r\nYear=2018\r\n' "$d"
  } >"$vb"
}
# The programs' settings all name the folder: Vorlask's database, acts database and intake
# program, and Tolvek's (in the folder) database, report folder and acts database.
names_folder() {
  local d=$1 what=$2
  [ "$(ini_value "$vb" Stac2018 MainSDB)" = "$d/stac2018.fdb" ] || fail "$what: Vorlask's database is not $d's"
  [ "$(ini_value "$vb" Params AKTConStr)" = "$d/acts.fdb" ] || fail "$what: Vorlask's acts database is not $d's"
  [ "$(ini_value "$vb" Params TolvekPath)" = "$d/tolvek" ] || fail "$what: Vorlask's intake program is not $d's"
  [ "$(readlink "$d/tolvek")" = "$bin/tolvek/tolvek" ] || fail "$what: $d/tolvek is no link to the program"
  [ "$(ini_value "$d/tolvek.ini" Options IBDBase)" = "$d/stac2018.fdb" ] || fail "$what: Tolvek's database is not $d's"
  [ "$(ini_value "$d/tolvek.ini" Options REPPATH)" = "$d/reports" ] || fail "$what: Tolvek's report folder is not $d's"
  [ "$(ini_value "$d/tolvek.ini" Options AKTConStr)" = "$d/acts.fdb" ] || fail "$what: Tolvek's acts database is not $d's"
}

# The README's flow on folders of that version: the hospital's folder was started last, so
# vorlask.ini names it; the fund's start points Vorlask back at the fund's folder.
fund=$tmp/fund
okb=$tmp/zared-okb
earlier_data_folder "$fund"
earlier_data_folder "$okb"
earlier_vorlask_ini "$okb"
cp "$fund/tolvek.ini" "$tmp/fund-tolvek.ini"
out=$(ZARED_DATA=$fund run_script) || fail "scripts/run on an earlier data folder failed: $out"
names_folder "$fund" "the fund's start after the hospital's"
cmp -s "$fund/tolvek.ini" "$tmp/fund-tolvek.ini" || fail "the fund's own tolvek.ini was changed: $out"
echo "$out" | has -F "[Stac2018] MainSDB был \"$okb/stac2018.fdb\", теперь \"$fund/stac2018.fdb\"" || fail "the database's change not told: $out"
echo "$out" | has -F "[Params] TolvekPath был \"$bin/tolvek/tolvek\", теперь \"$fund/tolvek\"" || fail "the intake program's change not told: $out"
echo "$out" | has 'оставлен' && fail "a setting of an earlier data folder was left: $out"
echo "$out" | has -F "База данных Stac2018: $fund/stac2018.fdb" || fail "not the database Vorlask opens printed: $out"
# And to the hospital's folder and back, as the README's steps go.
out=$(ZARED_DATA=$okb run_script tolvek) || fail "scripts/run on the hospital's folder failed: $out"
names_folder "$okb" "the hospital's start"
echo "$out" | has -F "started in $okb" || fail "Tolvek not started in the hospital's folder: $out"

# A data folder since removed: the setting naming it is pointed here, and the user told so.
rm -rf "$okb"
out=$(ZARED_DATA=$fund run_script) || fail "scripts/run after a data folder was removed failed: $out"
names_folder "$fund" "the start after the hospital's folder was removed"
echo "$out" | has -F "[Stac2018] MainSDB был \"$okb/stac2018.fdb\" (папки $okb нет), теперь \"$fund/stac2018.fdb\"" \
  || fail "the removed folder's setting not told: $out"
# A data folder moved elsewhere: its own tolvek.ini names the place it left.
moved=$tmp/fund-moved
mv "$fund" "$moved"
out=$(ZARED_DATA=$moved run_script tolvek) || fail "scripts/run on a moved data folder failed: $out"
names_folder "$moved" "a moved data folder"
echo "$out" | has -F "[Options] REPPATH был \"$fund/reports\" (папки $fund нет), теперь \"$moved/reports\"" \
  || fail "the moved folder's report folder not told: $out"

# ---- section headers as the programs read them ----
# A header with blanks, one with a comment after it, names in other cases, blanks round "=", and
# a path of the user's in CP1251: nothing is added beside the sections the programs read, the
# keys they read are pointed, and what the script prints is what the programs read.
{
  printf '[ params ] ; this workstation\r\nAKTConStr = %s/acts.fdb\r\nTolvekPath=%s/tolvek\r\n[DataBases]\r\nStac2018=' "$old" "$old"
  cp866 'Стационар 2018'
  printf '\r\n[ Stac2018 ]\r\n  mainsdb = %s/stac2018.fdb\r\nYEAR=2018\r\n[Stac2017] ; the year before\r\nMainSDB=/srv/stac2017.fdb\r\n' "$old"
} >"$vb"
sed "s#^AKTConStr = .*#AKTConStr = $moved/acts.fdb\\r#; s#^TolvekPath=.*#TolvekPath=$moved/tolvek\\r#; s#^  mainsdb = .*#  mainsdb = $moved/stac2018.fdb\\r#" "$vb" >"$expected"
out=$(ZARED_DATA=$moved run_script) || fail "scripts/run over headers with blanks failed: $out"
cmp -s "$vb" "$expected" || { diff <(cat -A "$vb") <(cat -A "$expected"); fail "vorlask.ini with blanks in its headers: file not as expected: $out"; }
printed=$(echo "$out" | sed -n 's/^База данных Stac2018: //p')
[ "$printed" = "$moved/stac2018.fdb" ] && [ "$printed" = "$(ini_value "$vb" Stac2018 MainSDB)" ] \
  || fail "vorlask.ini: printed \"$printed\", the program reads \"$(ini_value "$vb" Stac2018 MainSDB)\": $out"
[ "$(echo "$out" | sed -n 's/^База актов: //p')" = "$moved/acts.fdb" ] || fail "vorlask.ini: the acts database printed is not the one read: $out"
{
  printf '[Options] ; the intake\r\n ibdbase = %s/stac2018.fdb\r\nREPPATH=' "$old"
  cp1251 '/mnt/фонд/отчеты'
  printf '\r\nWHO=lpu\r\nAktConStr=%s/acts.fdb\r\n[ Region ]\r\nHomeRegionCode=3400\r\n' "$old"
} >"$moved/tolvek.ini"
sed "s#^ ibdbase = .*# ibdbase = $moved/stac2018.fdb\\r#; s#^AktConStr=.*#AktConStr=$moved/acts.fdb\\r#" "$moved/tolvek.ini" >"$expected"
out=$(ZARED_DATA=$moved run_script tolvek) || fail "scripts/run tolvek over a header with a comment failed: $out"
cmp -s "$moved/tolvek.ini" "$expected" || { diff <(cat -A "$moved/tolvek.ini") <(cat -A "$expected"); fail "tolvek.ini with a comment after its header: file not as expected: $out"; }
echo "$out" | has 'нет ключа' && fail "a key the program reads was not found: $out"
printed=$(echo "$out" | sed -n 's/^База данных: //p')
[ "$printed" = "$moved/stac2018.fdb" ] && [ "$printed" = "$(ini_value "$moved/tolvek.ini" Options IBDBase)" ] \
  || fail "tolvek.ini: printed \"$printed\", the program reads \"$(ini_value "$moved/tolvek.ini" Options IBDBase)\": $out"
echo "$out" | has -F '[Options] REPPATH оставлен "/mnt/фонд/отчеты": папки /mnt/фонд нет' || fail "the CP1251 report folder not told as the program reads it: $out"

# ---- a data folder given relative to the current folder ----
# Also over what the version before took from it: relative paths, which the programs resolve
# from their own folders.
mkdir -p "$tmp/cwd"
zd=$tmp/cwd/zd
(cd "$tmp/cwd" && earlier_data_folder zd && earlier_vorlask_ini zd)
out=$(cd "$tmp/cwd" && ZARED_DATA=zd run_script tolvek) || fail "scripts/run with a relative data folder failed: $out"
names_folder "$zd" "a relative data folder"
echo "$out" | has -F "started in $zd" || fail "Tolvek not started in the data folder as an absolute path: $out"
echo "$out" | has -F "База данных: $zd/stac2018.fdb" || fail "the database not printed as an absolute path: $out"
rm -rf "$zd"
out=$(cd "$tmp/cwd" && ZARED_DATA=zd run_script tolvek) || fail "scripts/run with a new relative data folder failed: $out"
names_folder "$zd" "a new relative data folder"

# ---- a key missing, a value that cannot be written ----
# A tolvek.ini without the database's key gets it, and the program reads what the script prints.
sed -i '/^IBDBase=/d' "$zd/tolvek.ini"
out=$(ZARED_DATA=$zd run_script tolvek) || fail "scripts/run over a tolvek.ini without IBDBase failed: $out"
[ "$(ini_value "$zd/tolvek.ini" Options IBDBase)" = "$zd/stac2018.fdb" ] || fail "the missing IBDBase was not added: $out"
echo "$out" | has -F "База данных: $zd/stac2018.fdb" || fail "the added database not printed: $out"
# A data folder whose name the settings' code page cannot hold: the script stops, naming the file
# and the path and what to do, and starts nothing; neither file is changed, so that both still
# name the same folder.
# Here vorlask.ini, in UTF-8, could take it, and the folder's tolvek.ini, in CP1251, could not.
wide=$tmp/数据
earlier_data_folder "$wide"
out=$(ZARED_DATA=$zd run_script) || fail "scripts/run failed: $out"
{ printf '; '; cp1251 'рабочее место фонда'
  printf '\r\n[Options]\r\nIBDBase=%s/stac2018.fdb\r\nREPPATH=%s/reports\r\nAKTConStr=%s/acts.fdb\r\n' "$zd" "$zd" "$zd"; } >"$wide/tolvek.ini"
printf '[Params]\r\nAKTConStr=%s/acts.fdb\r\nTolvekPath=%s/tolvek\r\n[DataBases]\r\nStac2018=Стационар 2018\r\n[Stac2018]\r\nMainSDB=%s/stac2018.fdb\r\nYear=2018\r\n' \
  "$zd" "$zd" "$zd" >"$vb"
cp "$vb" "$tmp/vb-before.ini"
cp "$wide/tolvek.ini" "$tmp/wide-before.ini"
out=$(ZARED_DATA=$wide run_script) && fail "a data folder the settings cannot name was accepted: $out"
echo "$out" | has 'vorlask started' && fail "Vorlask started on settings the script could not write: $out"
cmp -s "$vb" "$tmp/vb-before.ini" || fail "vorlask.ini was changed by a start that stopped: $out"
cmp -s "$wide/tolvek.ini" "$tmp/wide-before.ini" || fail "tolvek.ini was changed by a start that stopped: $out"
echo "$out" | has -F "$wide/tolvek.ini: [Options] IBDBase не записан: кодировка файла windows-1251 не вмещает значение \"$wide/stac2018.fdb\"" \
  || fail "the value that cannot be written is not named with its file: $out"
echo "$out" | has -F "задайте папку данных (ZARED_DATA)" || fail "no remedy told: $out"
echo "$out" | has -F "Файлы настроек не изменены, программа не запущена." || fail "not told that nothing changed: $out"
ls "$build/vorlask" "$wide" | has 'zared-run' && fail "working copies left behind"
# The same refusal on a first start, Vorlask's settings in a DOS code page: the new tolvek.ini is
# not written, nor is the transport folder it would name made.
earlier_vorlask_ini "$zd"
cp "$vb" "$tmp/vb-before.ini"
first=$tmp/数据新
out=$(ZARED_DATA=$first run_script) && fail "a first start the settings cannot name was accepted: $out"
cmp -s "$vb" "$tmp/vb-before.ini" || fail "vorlask.ini was changed by a first start that stopped: $out"
echo "$out" | has -F "$vb: [Stac2018] MainSDB не записан: кодировка файла windows-1251 не вмещает значение \"$first/stac2018.fdb\"" \
  || fail "the value that cannot be written is not named with its file: $out"
echo "$out" | has -F "Файлы настроек не изменены, программа не запущена." || fail "not told that nothing changed: $out"
[ -e "$first/tolvek.ini" ] && fail "tolvek.ini was written by a first start that stopped: $out"
[ -e "$first/transport" ] && fail "the transport folder was made by a first start whose settings were refused: $out"
# A new data folder of such a name on new settings files: they are written in UTF-8, whole.
rm -f "$vb"
fresh=$tmp/新
out=$(ZARED_DATA=$fresh run_script) || fail "a new data folder on new settings files failed: $out"
names_folder "$fresh" "a new data folder whose name CP1251 cannot hold"

# ---- a data folder whose path holds "=" and ";" ----
# Its paths are paths: pointed there, and pointed away again by a start on another folder.
eq=$tmp/'a=b;c'
out=$(ZARED_DATA=$eq run_script tolvek) || fail "scripts/run on a folder with = and ; failed: $out"
names_folder "$eq" "a data folder with = and ;"
out=$(ZARED_DATA=$zd run_script) || fail "scripts/run back on $zd failed: $out"
echo "$out" | has 'строка подключения' && fail "a path with = was taken for a connection string: $out"
[ "$(ini_value "$vb" Params AKTConStr)" = "$zd/acts.fdb" ] || fail "the acts database of the folder with = stayed: $out"
[ "$(ini_value "$vb" Stac2018 MainSDB)" = "$zd/stac2018.fdb" ] || fail "the database of the folder with = stayed: $out"

# ---- a server workstation whose data folder was removed ----
# Its databases are on the server; its intake program named the removed folder's link: pointed
# at the current folder's, and the user told the folder is gone.
gone=$tmp/gone-station
earlier_data_folder "$gone"
out=$(ZARED_DATA=$gone run_script) || fail "scripts/run on $gone failed: $out"
ini_set "$vb" Stac2018 MainSDB "$server" || fail "no MainSDB to set"
ini_set "$vb" Params AKTConStr 127.0.0.1/3050:/srv/zared/acts.fdb || fail "no AKTConStr to set"
rm -rf "$gone"
out=$(ZARED_DATA=$zd run_script) || fail "scripts/run after the station's folder was removed failed: $out"
[ "$(ini_value "$vb" Params TolvekPath)" = "$zd/tolvek" ] || fail "the removed folder's intake program stayed: $out"
echo "$out" | has -F "[Params] TolvekPath был \"$gone/tolvek\" (папки $gone нет), теперь \"$zd/tolvek\"" \
  || fail "the removed folder's intake program not told: $out"
[ "$(ini_value "$vb" Stac2018 MainSDB)" = "$server" ] || fail "the server's database was changed: $out"

# ---- another account's data folder ----
# A data folder of another account is never this one's: given as ZARED_DATA it is refused by name
# and none of its files changes; a REPPATH naming its report folder (shared as the README's
# "Several workstations" says) stays, told as left with the reason.
other=$tmp/other
earlier_data_folder "$other"
touch "$other/.zared-data"
cp "$other/tolvek.ini" "$tmp/other-before.ini"
chown -R 61997:61997 "$other" 2>/dev/null || chmod -R a-w "$other"
if [ ! -O "$other" ]; then
  status=0
  out=$(ZARED_DATA=$other run_script tolvek) || status=$?
  [ $status -eq 2 ] || fail "another account's data folder taken: status $status: $out"
  echo "$out" | has -F "Папка данных $other принадлежит пользователю" || fail "the other account's folder not named: $out"
  echo "$out" | has 'started in' && fail "Tolvek started on another account's folder: $out"
  cmp -s "$other/tolvek.ini" "$tmp/other-before.ini" || fail "another account's tolvek.ini changed: $out"
  [ -e "$other/tolvek" ] && fail "a link was made in another account's folder: $out"
  mine=$tmp/mine-data
  out=$(ZARED_DATA=$mine run_script tolvek) || fail "scripts/run on a new data folder failed: $out"
  ini_set "$mine/tolvek.ini" Options REPPATH "$other/reports" || fail "REPPATH not set"
  out=$(ZARED_DATA=$mine run_script tolvek) || fail "scripts/run over a shared REPPATH failed: $out"
  [ "$(ini_value "$mine/tolvek.ini" Options REPPATH)" = "$other/reports" ] || fail "the shared REPPATH was pointed back: $out"
  echo "$out" | has -F "[Options] REPPATH оставлен \"$other/reports\": папка $other - папка данных пользователя" \
    || fail "the shared REPPATH not told as left: $out"
fi

# ---- a settings file that is a named pipe ----
# Neither zared-ini nor scripts/run waits on it: both refuse it by name at once, and it stays.
mkfifo "$tmp/pipe.ini"
out=$(timeout 20 "$BUILD_DIR/platform/ini/zared-ini" get "$tmp/pipe.ini" Params AKTConStr 2>&1)
status=$?
[ $status -eq 4 ] || fail "zared-ini get on a named pipe: status $status: $out"
echo "$out" | has -F "$tmp/pipe.ini: не прочитан: не обычный файл (канал, устройство или папка)" || fail "the pipe not named: $out"
status=0
timeout 20 "$BUILD_DIR/platform/ini/zared-ini" set "$tmp/pipe.ini" Params AKTConStr /x 2>/dev/null || status=$?
[ $status -eq 4 ] && [ -p "$tmp/pipe.ini" ] || fail "zared-ini set on a named pipe: status $status"
rm -f "$vb"
mkfifo "$vb"
cp "$zd/tolvek.ini" "$tmp/zd-before.ini"
out=$(ZARED_SKIP_BUILD=1 BUILD_DIR=$bin ZARED_DATA=$zd timeout 60 "$run" tolvek 2>&1)
status=$?
[ $status -eq 1 ] || fail "scripts/run over a named pipe: status $status: $out"
echo "$out" | has -F "$vb не обычный файл (канал, устройство или папка)" || fail "the pipe not named by scripts/run: $out"
[ -p "$vb" ] || fail "the pipe was replaced"
cmp -s "$zd/tolvek.ini" "$tmp/zd-before.ini" || fail "tolvek.ini changed beside a pipe: $out"
rm -f "$vb"

# ---- a data folder whose database was made again ----
# The report already in a sample's folder stays as it is (zared-reportgen writes only into a new
# or empty folder): the new database gets the reference rows it needs; the other sample is written.
kept=$tmp/kept
mkdir -p "$kept/reports/2018/03_2018/OKB"
printf 'the hospital'"'"'s own\n' >"$kept/reports/2018/03_2018/OKB/stacion.dbf"
printf '#!/bin/sh\necho "$*" >>"%s"\n[ "$1" = --references-only ] || mkdir -p "$1"\n' "$tmp/reportgen.calls" \
  >"$bin/bench/reportgen/zared-reportgen"
out=$(ZARED_DATA=$kept run_script) || fail "scripts/run over a folder with a report failed: $out"
printf "$reportgen_stub" >"$bin/bench/reportgen/zared-reportgen"
echo "$out" | has -F "Образец отчета в $kept/reports/2018/03_2018/OKB уже есть и оставлен как есть." || fail "the kept sample not told: $out"
# Both go into the database under its working name, which becomes its name once they are in.
grep -qx -- "--references-only 30 --lpu 1 --month 2018-03 --references $kept/.making-stac2018.fdb" "$tmp/reportgen.calls" \
  || fail "the kept sample's references not added: $(cat "$tmp/reportgen.calls")"
grep -qx -- "$kept/reports/2018/02_2018/.making-OKB 20 --lpu 1 --month 2018-02 --oplat 2 --references $kept/.making-stac2018.fdb" \
  "$tmp/reportgen.calls" || fail "the other sample not written: $(cat "$tmp/reportgen.calls")"
[ -d "$kept/reports/2018/02_2018/OKB" ] && [ -f "$kept/stac2018.fdb" ] || fail "the sample or the database not in place: $out"
[ -z "$(find "$kept" -name '.making-*')" ] || fail "working names left: $(find "$kept" -name '.making-*')"
[ "$(cat "$kept/reports/2018/03_2018/OKB/stacion.dbf")" = "the hospital's own" ] || fail "the report in the folder changed"

# ---- zared-ini refuses what the programs could not read back ----
printf '[Params]\r\nWho_Detail=1\r\n' >"$tmp/plain.ini"
cp "$tmp/plain.ini" "$tmp/plain-before.ini"
refused() {
  local out
  out=$("$BUILD_DIR/platform/ini/zared-ini" set "$tmp/plain.ini" "$1" "$2" "$3" 2>&1) && fail "[$1] $2 was written: $out"
  echo "$out" | has "программы не прочитали бы его так, как задано" || fail "[$1] $2: the reason not told: $out"
  cmp -s "$tmp/plain.ini" "$tmp/plain-before.ini" || fail "[$1] $2: the file changed"
}
refused 'Stac]2018' MainSDB /x.fdb
refused Params 'Main=SDB' /x.fdb
refused Params ';MainSDB' /x.fdb
refused Params AKTConStr $'/x.fdb\r\nAdminPassword=1'
refused Params AKTConStr ' /x.fdb'
refused Params AKTConStr '/x.fdb	'
refused Params AKTConStr '"/x.fdb"'
refused Params AKTConStr "'/x.fdb'"
# A value beginning or ending with another space than a blank or a tab (a no-break space) reads
# back as given, and so does one beginning with U+FEFF: each is written as it is.
printf '[Params]\r\nExcelPath=/%s\r\n' "$(printf 'шаблоны')" >"$tmp/utf8.ini"
for value in $'\xc2\xa0/x.fdb\xc2\xa0' $'\xef\xbb\xbf/x.fdb'; do
  "$BUILD_DIR/platform/ini/zared-ini" set "$tmp/utf8.ini" Params AKTConStr "$value" || fail "\"$value\" refused"
  [ "$(ini_value "$tmp/utf8.ini" Params AKTConStr)" = "$value" ] || fail "\"$value\" does not read back as given"
done
# A settings file the account may not read is refused by name with the reason, never answered as a
# file without the key (as root, an ordinary uid of its own reads it).
printf '[Params]\r\nAKTConStr=/data/acts.fdb\r\n' >"$tmp/closed.ini"
chmod 600 "$tmp/closed.ini"
as_other=()
if [ "$(id -u)" -eq 0 ]; then
  chmod 755 "$tmp"
  as_other=(setpriv --reuid=61998 --regid=61998 --clear-groups)
else
  chmod 000 "$tmp/closed.ini"
fi
status=0
out=$("${as_other[@]}" "$BUILD_DIR/platform/ini/zared-ini" get "$tmp/closed.ini" Params AKTConStr 2>&1) || status=$?
chmod 600 "$tmp/closed.ini"
[ $status -eq 4 ] || fail "zared-ini get on an unreadable file: status $status: $out"
echo "$out" | has -F "$tmp/closed.ini: не прочитан: нет прав на чтение файла (его владелец " || fail "the reason not told: $out"
# One the account may read in a folder it may not write (another account's tree) is not written,
# and the refusal names the folder, its owner and what to do.
mkdir -p "$tmp/shut"
printf '[Params]\r\nAKTConStr=/data/acts.fdb\r\n' >"$tmp/shut/vorlask.ini"
chmod 644 "$tmp/shut/vorlask.ini"
if [ "$(id -u)" -eq 0 ]; then chmod 755 "$tmp/shut"; else chmod 555 "$tmp/shut"; fi
status=0
out=$("${as_other[@]}" "$BUILD_DIR/platform/ini/zared-ini" set "$tmp/shut/vorlask.ini" Params AKTConStr /x.fdb 2>&1) || status=$?
chmod 755 "$tmp/shut"
[ "$(id -u)" -eq 0 ] && chmod 700 "$tmp"
[ $status -eq 1 ] || fail "zared-ini set in a folder it may not write: status $status: $out"
[ "$(ini_value "$tmp/shut/vorlask.ini" Params AKTConStr)" = /data/acts.fdb ] || fail "the file was changed: $out"
echo "$out" | has -F "$tmp/shut/vorlask.ini: не удалось записать [Params] AKTConStr: нет прав на запись в папку $tmp/shut (ее владелец $(stat -c %U "$tmp/shut"))" \
  || fail "the reason of the refused write not told: $out"
# A name of the database list in a file of ASCII alone, whose CP866 bytes read as UTF-8.
"$BUILD_DIR/platform/ini/zared-ini" set-oem "$tmp/plain.ini" DataBases Stac2018 'сон' || fail "set-oem refused \"сон\""
[ "$(ini_value "$tmp/plain.ini" DataBases Stac2018)" = 'сон' ] || fail "\"сон\" does not read back"
echo PASS
