# The settings files scripts/run gives the programs. Sourced by scripts/run and its test.
#
#   mark_data_folder <data folder>
#   write_run_settings <tree> <build folder> <data folder> <year> <report database> <acts database>
#
# Missing files are written whole. In an existing file the script sets only what is still its
# own: the section of its year's database in vorlask.ini (`Stac<year>`: its MainSDB and Year, the
# section and its entry under [DataBases] added when missing), the acts database, the intake
# program Vorlask starts from its menu, and in tolvek.ini the report database and the report
# folder it writes its samples into. A value is the script's own when it names, as a plain path,
# the file or folder the script gives that key (`stac<year>.fdb`, `acts.fdb`, `reports`, the
# intake program `tolvek`) in a data folder of the script's, or the tree's own intake program
# (what earlier versions gave `TolvekPath`). A data folder of the script's is one that holds its
# mark (mark_data_folder, written by every start since the mark exists) or what the script makes
# there (`stac<year>.fdb`, `acts.fdb` and the folder `reports`: a data folder of an earlier
# version), or one that no longer exists while the same file names its report database there (a
# data folder since removed or moved). Such a value is pointed at the current data folder; any
# other value (a server's `host[/port]:path`, a connection string, a folder that is no data
# folder, an empty value) is the user's and stays, and the user is told it was left and why. A
# relative path is judged as the program resolves it: in tolvek.ini from the data folder Tolvek
# starts in, in vorlask.ini from the current folder Vorlask is started in. Every other section and
# key stays as the user left it, the other years' databases above all; each change is told with
# the old and the new value.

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

# Whether the folder is a data folder of scripts/run: marked, or holding what the script makes
# in it (one made before the mark).
_run_is_data_folder() {
  local dir=$1 year=$2
  [ -e "$dir/$run_data_mark" ] || { [ -f "$dir/stac$year.fdb" ] && [ -f "$dir/acts.fdb" ] && [ -d "$dir/reports" ]; }
}

# Whether the value names a database on a server (`host[/port]:path`) or is a connection string
# (`Database=...;User=...`): never a file of a data folder.
_run_server() {
  local server='^[^/:;=]+(/[0-9]+)?:'
  [[ $1 =~ $server ]]
}
_run_connection_string() {
  case "$1" in
    *=*|*\;*) return 0 ;;
  esac
  return 1
}

# The value as an absolute path, as the program resolves it from its folder `base`.
_run_path() {
  local value=$1 base=$2
  [ "${value#/}" != "$value" ] || value=$base/$value
  realpath -ms -- "$value"
}

# Whether `old` is a value the script wrote for a key whose value is now `new`. `base` is the
# folder the program resolves relative paths from, `named` the report database the same file
# names. Sets _run_gone to the folder when it counts as a data folder since removed.
_run_owns() {
  local old=$1 new=$2 base=$3 named=$4 build=$5 year=$6 path dir
  _run_gone=
  [ -n "$old" ] && ! _run_server "$old" && ! _run_connection_string "$old" || return 1
  path=$(_run_path "$old" "$base")
  # What earlier versions gave Vorlask's intake menu: the tree's own program.
  [ "${new##*/}" = tolvek ] && [ "$path" = "$(_run_path "$build/tolvek/tolvek" "$PWD")" ] && return 0
  [ "${path##*/}" = "${new##*/}" ] || return 1
  dir=${path%/*}
  [ -n "$dir" ] || return 1
  _run_is_data_folder "$dir" "$year" && return 0
  if [ ! -e "$dir" ] && [ -n "$named" ] && ! _run_server "$named" && ! _run_connection_string "$named" \
     && [ "$(_run_path "$named" "$base")" = "$dir/stac$year.fdb" ]; then
    _run_gone=$dir
    return 0
  fi
  return 1
}

# Why a value that is not the script's own is left, in the user's words.
_run_why_left() {
  local old=$1 new=$2 key=$3 base=$4 year=$5 path dir
  if [ -z "$old" ]; then
    if [ "$key" = AKTConStr ]; then
      echo "программа работает без базы актов"
    else
      echo "пустое значение задано не scripts/run"
    fi
    return
  fi
  if _run_connection_string "$old"; then
    echo "строка подключения"
    return
  fi
  if _run_server "$old"; then
    echo "база на сервере ${old%%:*}"
    return
  fi
  path=$(_run_path "$old" "$base")
  dir=${path%/*}
  if [ ! -e "$dir" ]; then
    echo "папки ${dir:-/} нет, а база данных этих настроек названа не в ней"
  elif _run_is_data_folder "$dir" "$year"; then
    echo "в папке данных $dir это не ${new##*/}, который ставит scripts/run"
  else
    echo "папка ${dir:-/} не папка данных scripts/run: в ней нет $run_data_mark и нет stac$year.fdb, acts.fdb и папки reports"
  fi
}

# A key of the script's own is pointed at this data folder (told with the old and new value), or
# added when missing; the user's value is left and told with the reason. Status 1 when the value
# was left; a value that could not be written (the tool says why) ends the script, for the
# programs would then open other databases than the ones it prints.
_run_point() {
  local file=$1 sect=$2 key=$3 value=$4 base=$5 named=$6 build=$7 year=$8 old
  if ! old=$(_ini get "$file" "$sect" "$key"); then
    ini_add "$file" "$sect" "$key" "$value" || exit 1
    echo "$file: [$sect] добавлен $key=$value"
    return 0
  fi
  [ "$old" = "$value" ] && return 0
  if ! _run_owns "$old" "$value" "$base" "$named" "$build" "$year"; then
    echo "$file: [$sect] $key оставлен \"$old\": $(_run_why_left "$old" "$value" "$key" "$base" "$year")"
    return 1
  fi
  ini_point "$file" "$sect" "$key" "$value" "${_run_gone:+папки $_run_gone нет}" || exit 1
}

# The intake program in the data folder: a link to the build's program, so that Vorlask, which
# starts the program in the program's own folder, starts Tolvek in the data folder, where its
# tolvek.ini lies. The link follows the build folder; anything else of that name stays.
_run_intake_link() {
  local build=$1 data=$2
  local link=$data/tolvek target
  if [ -L "$link" ]; then
    target=$(readlink -- "$link")
    [ "$target" = "$build/tolvek/tolvek" ] && return 0
    case "$target" in
      */tolvek/tolvek)
        ln -sfn -- "$build/tolvek/tolvek" "$link"
        echo "$link: ссылка была на \"$target\", теперь на \"$build/tolvek/tolvek\""
        return 0 ;;
    esac
  elif [ ! -e "$link" ]; then
    ln -s -- "$build/tolvek/tolvek" "$link"
    return 0
  fi
  echo "$link оставлен: это не ссылка scripts/run на программу $build/tolvek/tolvek; меню Vorlask \"Прием отчетов\" запускает его"
}

write_run_settings() {
  local root=$1 build=$2 data=$3 year=$4 report_db=$5 acts_db=$6
  local section=Stac$year
  local intake=$data/tolvek
  _run_intake_link "$build" "$data"

  # vorlask.ini lies beside the program; Vorlask resolves a relative path from the folder it is
  # started in, which is this one (scripts/run starts it here).
  local vorlask_ini=$build/vorlask/vorlask.ini here=$PWD named
  mkdir -p "$build/vorlask"
  if [ ! -e "$vorlask_ini" ]; then
    ini_add "$vorlask_ini" Params AKTConStr "$acts_db"
    ini_add "$vorlask_ini" Params Who_Detail 1
    ini_add "$vorlask_ini" Params StacionarPath ''
    ini_add "$vorlask_ini" Params DefaultDatabase 0
    ini_add "$vorlask_ini" Params TolvekPath "$intake"
    ini_add "$vorlask_ini" Params ExcelPath "$root/templates"
    ini_add_oem "$vorlask_ini" DataBases "$section" "Стационар $year"
    ini_add "$vorlask_ini" "$section" MainSDB "$report_db"
    ini_add "$vorlask_ini" "$section" Year "$year"
  else
    named=$(ini_value "$vorlask_ini" "$section" MainSDB)
    _run_point "$vorlask_ini" Params AKTConStr "$acts_db" "$here" "$named" "$build" "$year" || true
    # The intake program of the menu "Прием отчетов": without it the menu names no program.
    _run_point "$vorlask_ini" Params TolvekPath "$intake" "$here" "$named" "$build" "$year" || true
    # The year's entry in the login dialog's list, unless the user named it already.
    if ! ini_has_key "$vorlask_ini" DataBases "$section"; then
      ini_add_oem "$vorlask_ini" DataBases "$section" "Стационар $year"
      echo "$vorlask_ini: в список баз [DataBases] добавлена $section"
    fi
    # The year's database; a database of the user's keeps the year the user gave it.
    local own=1
    _run_point "$vorlask_ini" "$section" MainSDB "$report_db" "$here" "$named" "$build" "$year" || own=0
    if [ $own -eq 1 ] && ini_has_key "$vorlask_ini" "$section" Year; then
      ini_point "$vorlask_ini" "$section" Year "$year"
    elif [ $own -eq 1 ]; then
      ini_add "$vorlask_ini" "$section" Year "$year"
      echo "$vorlask_ini: [$section] добавлен Year=$year"
    fi
  fi

  # Tolvek reads "tolvek.ini" from the folder it starts in (the data folder, from which it
  # resolves a relative path) and "Tolvek.ini" beside the program.
  local tolvek_ini=$data/tolvek.ini
  if [ ! -e "$tolvek_ini" ]; then
    ini_add "$tolvek_ini" Options IBDBase "$report_db"
    ini_add "$tolvek_ini" Options REPPATH "$data/reports"
    ini_add "$tolvek_ini" Options WHO lpu
    ini_add "$tolvek_ini" Options Who_Detail 1
    ini_add "$tolvek_ini" Options AKTConStr "$acts_db"
    ini_add "$tolvek_ini" Options StacionarPath ''
  else
    named=$(ini_value "$tolvek_ini" Options IBDBase)
    _run_point "$tolvek_ini" Options IBDBase "$report_db" "$data" "$named" "$build" "$year" || true
    _run_point "$tolvek_ini" Options REPPATH "$data/reports" "$data" "$named" "$build" "$year" || true
    _run_point "$tolvek_ini" Options AKTConStr "$acts_db" "$data" "$named" "$build" "$year" || true
  fi
  local program_ini=$build/tolvek/Tolvek.ini
  mkdir -p "$build/tolvek"
  [ -e "$program_ini" ] || ini_add "$program_ini" Options ExcelPath "$root/templates"
}
