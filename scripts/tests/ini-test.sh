#!/usr/bin/env bash
# The settings files of scripts/run. The helpers: a key of one section is set to the new path
# and the change told, the same key of another section and the file's other lines (sections,
# code page bytes, CR LF, other keys) stay byte for byte, and a missing key is told, not
# invented. The script's own settings: a vorlask.ini of two years keeps the other year's
# database, a missing year section is added whole, what points into an older data folder of the
# script's is pointed at the current one, and what the user pointed elsewhere (a server, another
# folder, a connection string, an empty acts database) stays byte for byte and is told as left,
# also when scripts/run itself starts a program on a server workstation's settings.
set -uo pipefail
source "$(dirname "$0")/../lib/run-settings.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
cp866() { printf '%s' "$1" | iconv -f UTF-8 -t CP866; }

# ---- the helpers ----
ini=$tmp/vorlask.ini
{
  printf '[Params]\r\nAKTConStr=/old/acts.fdb\r\nWho_Detail=2\r\n[DataBases]\r\nStac2018='
  cp866 'Стационар 2018'
  printf '\r\n[Stac2018]\r\nmainsdb = /old/stac2018.fdb\r\nYear=2018\r\n[stac2019]\r\nMainSDB=/srv/stac2019.fdb\r\n'
} >"$ini"
chmod 644 "$ini"
expected=$tmp/expected.ini
sed 's#^AKTConStr=.*#AKTConStr=/new/acts.fdb\r#; s#^mainsdb = .*#mainsdb=/new/a b\&c/stac2018.fdb\r#' "$ini" >"$expected"

[ "$(ini_value "$ini" STAC2018 MainSDB)" = "/old/stac2018.fdb" ] || fail "value of a key with blanks round the ="
[ "$(ini_value "$ini" Stac2019 mainsdb)" = "/srv/stac2019.fdb" ] || fail "value of the other section"
[ -z "$(ini_value "$ini" Params MainSDB)" ] || fail "a key read from another section"
told=$(ini_point "$ini" Stac2018 MainSDB '/new/a b&c/stac2018.fdb'; ini_point "$ini" Params AKTConStr /new/acts.fdb
       ini_point "$ini" Stac2018 Year 2018)
cmp -s "$ini" "$expected" || { diff <(cat -A "$ini") <(cat -A "$expected"); fail "file not as expected"; }
echo "$told" | grep -q '\[Stac2018\] MainSDB был "/old/stac2018.fdb", теперь "/new/a b&c/stac2018.fdb"' || fail "change not told: $told"
echo "$told" | grep -q 'Year' && fail "an unchanged key was told: $told"
[ "$(stat -c %a "$ini")" = 644 ] || fail "mode of the file changed"
missing=$(ini_point "$ini" Params ExcelPath /tree/templates 2>&1)
echo "$missing" | grep -q 'нет ключа ExcelPath' || fail "a missing key not told: $missing"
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

# ---- the settings scripts/run writes ----
root=$tmp/tree
build=$tmp/tree/build
data=$tmp/data
mkdir -p "$build/vorlask" "$data"
mark_data_folder "$data"
# An older data folder of the script's: what points there is the script's own.
old=$tmp/old
mkdir -p "$old"
mark_data_folder "$old"

# First run: every file written whole and read back.
write_run_settings "$root" "$build" "$data" 2018 "$data/stac2018.fdb" "$data/acts.fdb" >/dev/null
v=$build/vorlask/vorlask.ini
[ "$(ini_value "$v" Stac2018 MainSDB)" = "$data/stac2018.fdb" ] || fail "new vorlask.ini: year database"
[ "$(ini_value "$v" DataBases Stac2018)" = "$(cp866 'Стационар 2018')" ] || fail "new vorlask.ini: the entry's name is not in CP866"
[ "$(ini_value "$v" Params ExcelPath)" = "$root/templates" ] || fail "new vorlask.ini: templates"
[ "$(ini_value "$data/tolvek.ini" Options IBDBase)" = "$data/stac2018.fdb" ] || fail "new tolvek.ini: database"
[ "$(ini_value "$build/tolvek/Tolvek.ini" Options ExcelPath)" = "$root/templates" ] || fail "new Tolvek.ini"
grep -q $'\r$' "$v" || fail "no CR LF line ends"

# A user's file of two years: only the script's year and the acts database are pointed.
{
  printf '[Params]\r\nAKTConStr=%s/acts.fdb\r\nWho_Detail=3\r\nExcelPath=/fund/templates\r\nTolvekPath=/opt/tolvek\r\n' "$old"
  printf '[DataBases]\r\nStac2017='; cp866 'Стационар 2017'; printf '\r\nStac2018='; cp866 'База 2018 года'
  printf '\r\n[Stac2017]\r\nMainSDB=%s/stac2017.fdb\r\nYear=2017\r\n[Stac2018]\r\nMainSDB=%s/stac2018.fdb\r\nYear=2018\r\n' "$old" "$old"
} >"$v"
sed 's#^AKTConStr=.*#AKTConStr='"$data"'/acts.fdb\r#; /^\[Stac2018\]/,$ s#^MainSDB=.*#MainSDB='"$data"'/stac2018.fdb\r#' "$v" >"$expected"
told=$(write_run_settings "$root" "$build" "$data" 2018 "$data/stac2018.fdb" "$data/acts.fdb")
cmp -s "$v" "$expected" || { diff <(cat -A "$v") <(cat -A "$expected"); fail "two years: file not as expected"; }
[ "$(ini_value "$v" Stac2017 MainSDB)" = "$old/stac2017.fdb" ] || fail "the other year's MainSDB changed"
echo "$told" | grep -q 'Stac2017' && fail "the other year was told as changed: $told"
echo "$told" | grep -q "\[Stac2018\] MainSDB был \"$old/stac2018.fdb\"" || fail "the year's change not told: $told"

# A user's file without the script's year: its section and entry are added, the rest stays.
{
  printf '[Params]\r\nAKTConStr=%s\r\n[DataBases]\r\nStac2017=' "$data/acts.fdb"; cp866 'Стационар 2017'
  printf '\r\n[Stac2017]\r\nMainSDB=%s/stac2017.fdb\r\nYear=2017\r\n' "$old"
} >"$v"
{
  printf '[Params]\r\nAKTConStr=%s\r\n[DataBases]\r\nStac2017=' "$data/acts.fdb"; cp866 'Стационар 2017'
  printf '\r\nStac2018='; cp866 'Стационар 2018'
  printf '\r\n[Stac2017]\r\nMainSDB=%s/stac2017.fdb\r\nYear=2017\r\n[Stac2018]\r\nMainSDB=%s\r\nYear=2018\r\n' "$old" "$data/stac2018.fdb"
} >"$expected"
told=$(write_run_settings "$root" "$build" "$data" 2018 "$data/stac2018.fdb" "$data/acts.fdb")
cmp -s "$v" "$expected" || { diff <(cat -A "$v") <(cat -A "$expected"); fail "missing year: file not as expected"; }
[ "$(ini_value "$v" Stac2017 MainSDB)" = "$old/stac2017.fdb" ] || fail "the other year's MainSDB changed"
[ "$(ini_value "$v" Stac2018 MainSDB)" = "$data/stac2018.fdb" ] || fail "the year's section not added"
[ "$(ini_value "$v" Stac2018 Year)" = 2018 ] || fail "the year's Year not added"
[ "$(ini_value "$v" DataBases Stac2017)" = "$(cp866 'Стационар 2017')" ] || fail "the other entry changed"
[ "$(ini_value "$v" DataBases Stac2018)" = "$(cp866 'Стационар 2018')" ] || fail "the year's entry not added"
echo "$told" | grep -q 'Stac2018' || fail "the added section not told: $told"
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

# Settings the user pointed elsewhere stay byte for byte, each named as left, in both files:
# a server (with and without its port), a folder no data folder of the script's, a file of
# another name in the script's own data folder, an acts database given as a connection string
# and one left empty on purpose (no acts database). Each row: key, value.
leftRows=(
  "IBDBase|fbserver/3050:/srv/zared/stac2018.fdb"
  "IBDBase|localhost:$old/stac2018.fdb"
  "IBDBase|$tmp/mine/stac2018.fdb"
  "IBDBase|$old/copy-of-stac2018.fdb"
  "REPPATH|/mnt/fund/reports"
  "AKTConStr|Database=fbserver:/srv/zared/acts.fdb;User=SYSDBA"
  "AKTConStr|"
)
for row in "${leftRows[@]}"; do
  key=${row%%|*}
  value=${row#*|}
  printf '[Options]\r\nIBDBase=%s\r\nREPPATH=%s\r\nWHO=lpu\r\nAKTConStr=%s\r\n' \
    "$data/stac2018.fdb" "$data/reports" "$data/acts.fdb" >"$data/tolvek.ini"
  ini_set "$data/tolvek.ini" Options "$key" "$value"
  printf '[Params]\r\nAKTConStr=%s\r\n[DataBases]\r\nStac2018=Server\r\n[Stac2018]\r\nMainSDB=%s\r\nYear=2018\r\n' \
    "$data/acts.fdb" "$data/stac2018.fdb" >"$v"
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
  echo "$told" | grep -qF "tolvek.ini: [Options] $key оставлен \"$value\"" || fail "tolvek.ini: $key=\"$value\" not told as left: $told"
  [ "$key" = REPPATH ] && continue
  echo "$told" | grep -qF "vorlask.ini: [$([ "$key" = AKTConStr ] && echo Params || echo Stac2018)] $([ "$key" = AKTConStr ] && echo AKTConStr || echo MainSDB) оставлен \"$value\"" \
    || fail "vorlask.ini: \"$value\" not told as left: $told"
done

# The run script itself over the settings of a server workstation: it makes its data folder and
# starts the program with the server's settings as they were, saying so.
bin=$tmp/bin
mkdir -p "$bin/vorlask" "$bin/tolvek" "$bin/db" "$bin/bench/reportgen"
printf '#!/bin/sh\necho started in "$(pwd)"\n' >"$bin/tolvek/tolvek"
printf '#!/bin/sh\necho vorlask started\n' >"$bin/vorlask/vorlask"
printf '#!/bin/sh\ntouch "$3"\n' >"$bin/db/zared-createdb"
printf '#!/bin/sh\n' >"$bin/bench/reportgen/zared-reportgen"
chmod +x "$bin"/*/zared-* "$bin/tolvek/tolvek" "$bin/vorlask/vorlask" "$bin/bench/reportgen/zared-reportgen"
station=$tmp/station
mkdir -p "$station"
server='127.0.0.1/3050:/srv/zared/stac2018.fdb'
printf '[Options]\r\nIBDBase=%s\r\nREPPATH=/mnt/fund/reports\r\nWHO=lpu\r\nWho_Detail=2\r\nAKTConStr=127.0.0.1/3050:/srv/zared/acts.fdb\r\n' \
  "$server" >"$station/tolvek.ini"
cp "$station/tolvek.ini" "$tmp/station-before.ini"
out=$(ZARED_SKIP_BUILD=1 BUILD_DIR=$bin ZARED_DATA=$station FIREBIRD=$tmp/fb "$(dirname "$0")/../run" tolvek 2>&1) \
  || fail "scripts/run failed: $out"
cmp -s "$station/tolvek.ini" "$tmp/station-before.ini" || fail "scripts/run changed the server workstation's tolvek.ini: $out"
echo "$out" | grep -qF "[Options] IBDBase оставлен \"$server\"" || fail "scripts/run did not say it left the server: $out"
echo "$out" | grep -qF "База данных: $server" || fail "scripts/run named another database than the program's: $out"
echo "$out" | grep -qF "started in $station" || fail "Tolvek not started in the data folder: $out"
[ -e "$station/.zared-data" ] || fail "the data folder is not marked"
echo PASS
