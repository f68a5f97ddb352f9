# The settings files scripts/run gives the programs. Sourced by scripts/run and its test.
#
#   mark_data_folder <data folder>
#   write_run_settings <tree> <build folder> <data folder> <year> <report database> <acts database>
#
# Missing files are written whole. In an existing file the script sets only what is still its
# own: the section of its year's database in vorlask.ini (`Stac<year>`: its MainSDB and Year, the
# section and its entry under [DataBases] added when missing), the acts database, and in
# tolvek.ini the report database and the report folder it writes its samples into. A value is the
# script's own when it names, as a plain path, the file or folder the script gives that key
# (`stac<year>.fdb`, `acts.fdb`, `reports`) in a data folder the script works in: one that holds
# its mark (mark_data_folder). Such a value is pointed at the current data folder; any other
# value (a server's `host[/port]:path`, another folder, a connection string, an empty value) is
# the user's and stays, and the user is told it was left. Every other section and key stays as
# the user left it, the other years' databases above all; each change is told with the old and
# the new value.

source "$(dirname "${BASH_SOURCE[0]}")/ini.sh"

# The file that marks a data folder of scripts/run.
run_data_mark=.zared-data

# Marks a folder as a data folder of scripts/run: its databases and report folder are the
# script's to point the settings at (or away from, when another data folder is used).
mark_data_folder() {
  local data=$1
  [ -e "$data/$run_data_mark" ] && return 0
  printf 'Папка данных scripts/run: настройки, указывающие на ее базы и папку отчетов, scripts/run переводит на папку данных, с которой запущен.\n' \
    >"$data/$run_data_mark"
}

# Whether `old` is a value the script wrote for a key whose value is now `new`: a plain path
# with the same last part, in a marked data folder.
_run_owns() {
  local old=$1 new=$2
  case "$old" in
    /*) ;;
    *) return 1 ;;
  esac
  old=${old%/}
  new=${new%/}
  [ "${old##*/}" = "${new##*/}" ] && [ -n "${old%/*}" ] && [ -e "${old%/*}/$run_data_mark" ]
}

# A key of the script's own is pointed at this data folder (told with the old and new value);
# the user's value is left and told. Status 1 when the value was left.
_run_point() {
  local file=$1 sect=$2 key=$3 value=$4 old
  old=$(ini_value "$file" "$sect" "$key")
  [ "$old" = "$value" ] && return 0
  if ini_has_key "$file" "$sect" "$key" && ! _run_owns "$old" "$value"; then
    echo "$file: [$sect] $key оставлен \"$old\": это значение задано не scripts/run; программа работает с ним"
    return 1
  fi
  ini_point "$file" "$sect" "$key" "$value"
}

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
    _run_point "$vorlask_ini" Params AKTConStr "$acts_db" || true
    # The year's entry in the login dialog's list, unless the user named it already.
    if ! ini_has_key "$vorlask_ini" DataBases "$section"; then
      ini_add "$vorlask_ini" DataBases "$section" "$shown"
      echo "$vorlask_ini: в список баз [DataBases] добавлена $section"
    fi
    # The year's database; a database of the user's keeps the year the user gave it.
    local own=1
    if ini_has_key "$vorlask_ini" "$section" MainSDB; then
      _run_point "$vorlask_ini" "$section" MainSDB "$report_db" || own=0
    else
      ini_add "$vorlask_ini" "$section" MainSDB "$report_db"
      echo "$vorlask_ini: [$section] добавлен MainSDB=$report_db"
    fi
    if [ $own -eq 1 ] && ini_has_key "$vorlask_ini" "$section" Year; then
      ini_point "$vorlask_ini" "$section" Year "$year"
    elif [ $own -eq 1 ]; then
      ini_add "$vorlask_ini" "$section" Year "$year"
      echo "$vorlask_ini: [$section] добавлен Year=$year"
    fi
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
    _run_point "$tolvek_ini" Options IBDBase "$report_db" || true
    _run_point "$tolvek_ini" Options REPPATH "$data/reports" || true
    _run_point "$tolvek_ini" Options AKTConStr "$acts_db" || true
  fi
  local program_ini=$build/tolvek/Tolvek.ini
  mkdir -p "$build/tolvek"
  [ -e "$program_ini" ] || printf '[Options]\r\nExcelPath=%s\r\n' "$root/templates" >"$program_ini"
}
