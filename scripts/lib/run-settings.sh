# The settings files scripts/run gives the programs. Sourced by scripts/run and its test.
#
#   write_run_settings <tree> <build folder> <data folder> <year> <report database> <acts database>
#
# Missing files are written whole. In an existing file the script sets only what it made: the
# section of its year's database in vorlask.ini (`Stac<year>`: its MainSDB and Year, the
# section and its entry under [DataBases] added when missing), the acts database, and in
# tolvek.ini the report database and the report folder it writes its samples into. Every other
# section and key stays as the user left it, the other years' databases above all; each change
# is told with the old and the new value.

source "$(dirname "${BASH_SOURCE[0]}")/ini.sh"

write_run_settings() {
  local root=$1 build=$2 data=$3 year=$4 report_db=$5 acts_db=$6
  local section=Stac$year
  # The name the login dialog shows, kept in the DOS code page.
  local shown
  shown=$(printf 'Стационар %s' "$year" | iconv -f UTF-8 -t CP866)

  # vorlask.ini lies beside the program.
  local vorlask_ini=$build/vorlask/vorlask.ini
  mkdir -p "$build/vorlask"
  if [ ! -e "$vorlask_ini" ]; then
    {
      printf '[Params]\r\n'
      printf 'AKTConStr=%s\r\n' "$acts_db"
      printf 'Who_Detail=1\r\n'
      printf 'StacionarPath=\r\n'
      printf 'DefaultDatabase=0\r\n'
      printf 'TolvekPath=%s\r\n' "$build/tolvek/tolvek"
      printf 'ExcelPath=%s\r\n' "$root/templates"
      printf '[DataBases]\r\n'
      printf '%s=%s\r\n' "$section" "$shown"
      printf '[%s]\r\n' "$section"
      printf 'MainSDB=%s\r\n' "$report_db"
      printf 'Year=%s\r\n' "$year"
    } >"$vorlask_ini"
  else
    ini_point "$vorlask_ini" Params AKTConStr "$acts_db"
    # The year's entry in the login dialog's list, unless the user named it already.
    if ! ini_has_key "$vorlask_ini" DataBases "$section"; then
      ini_add "$vorlask_ini" DataBases "$section" "$shown"
      echo "$vorlask_ini: в список баз [DataBases] добавлена $section"
    fi
    local key value
    for key in MainSDB Year; do
      value=$report_db
      [ "$key" = Year ] && value=$year
      if ini_has_key "$vorlask_ini" "$section" "$key"; then
        ini_point "$vorlask_ini" "$section" "$key" "$value"
      else
        ini_add "$vorlask_ini" "$section" "$key" "$value"
        echo "$vorlask_ini: [$section] добавлен $key=$value"
      fi
    done
  fi

  # Tolvek reads "tolvek.ini" from the folder it starts in and "Tolvek.ini" beside the program.
  local tolvek_ini=$data/tolvek.ini
  if [ ! -e "$tolvek_ini" ]; then
    {
      printf '[Options]\r\n'
      printf 'IBDBase=%s\r\n' "$report_db"
      printf 'REPPATH=%s\r\n' "$data/reports"
      printf 'WHO=lpu\r\n'
      printf 'Who_Detail=1\r\n'
      printf 'AKTConStr=%s\r\n' "$acts_db"
      printf 'StacionarPath=\r\n'
    } >"$tolvek_ini"
  else
    ini_point "$tolvek_ini" Options IBDBase "$report_db"
    ini_point "$tolvek_ini" Options REPPATH "$data/reports"
    ini_point "$tolvek_ini" Options AKTConStr "$acts_db"
  fi
  local program_ini=$build/tolvek/Tolvek.ini
  mkdir -p "$build/tolvek"
  [ -e "$program_ini" ] || printf '[Options]\r\nExcelPath=%s\r\n' "$root/templates" >"$program_ini"
}
