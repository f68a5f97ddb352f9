# The settings files scripts/run gives the programs. Sourced by scripts/run and its test.
#
#   own_data_folder <data folder>        whether the start may work in it (nothing made)
#   settings_writable <build> <data>     whether it may write every settings file (nothing made)
#   build_writable <build>               whether it may build there (nothing made)
#   make_data_folder <data folder>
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
# data folder since removed or moved), and the intake program `tolvek` of a folder that no
# longer exists (only this script makes it there). Such a value is pointed at the current data
# folder; any other value (a server's `host[/port]:path`, a connection string, a folder that is
# no data folder, an empty value) is the user's and stays, and the user is told it was left and
# why. A relative path is judged as the program resolves it: in tolvek.ini from the data folder
# Tolvek starts in, in vorlask.ini from the current folder Vorlask is started in. Every other
# section and key stays as the user left it, the other years' databases above all; each change is
# told with the old and the new value.
#
# The files change together or not at all: each is changed in a working copy beside it, and the
# copies replace the files once every change has gone in. A change that cannot be written (a path
# the file's code page cannot hold, a file that is no regular file) leaves every file as it was;
# write_run_settings then names it with what to do and returns 1, and nothing is told as changed.

source "$(dirname "${BASH_SOURCE[0]}")/ini.sh"
source "$(dirname "${BASH_SOURCE[0]}")/account.sh"

# The file that marks a data folder of scripts/run.
run_data_mark=.zared-data

# The data folder this start works in is this account's: one it owns, or one it can make (with its
# folders for the reports and the workbooks, once nothing else keeps the start from finishing). A
# file under its name, another account's folder (whose settings and link this start would
# rewrite) or a folder that cannot be made is refused by name, in Russian, with what to do; status
# 1. Nothing is made here.
own_data_folder() {
  local data=$1
  if [ -e "$data" ] || [ -L "$data" ]; then
    if [ ! -d "$data" ]; then
      echo "Папка данных $data (ZARED_DATA) не папка: под этим именем лежит файл. Задайте в ZARED_DATA папку" \
        "(новую scripts/run создаст сам) и запустите снова." >&2
      return 1
    fi
    if [ ! -O "$data" ]; then
      echo "Папка данных $data принадлежит пользователю $(_zared_owner "$data"), а scripts/run запущен пользователем" \
        "$(id -un 2>/dev/null || id -u): папку данных другого пользователя, ее базы и настройки он не меняет. Задайте в ZARED_DATA" \
        "папку своего пользователя (новую scripts/run создаст сам); общую папку отчетов назовите в REPPATH файла tolvek.ini" \
        "своей папки данных (README, «Several workstations»)." >&2
      return 1
    fi
  fi
  local why
  why=$(zared_reason_not_writable "$data/reports/.zared-check")
  if [ -n "$why" ]; then
    echo "Не создать папку данных $data: $why. Задайте в ZARED_DATA папку, в которую вы можете писать, и запустите" \
      "снова. Ничего не создано, программа не запущена." >&2
    return 1
  fi
}

# Makes the data folder with its folders for the reports and the workbooks; status 1, told, when
# it cannot be made after all.
make_data_folder() {
  local data=$1
  if ! mkdir -p -- "$data/reports" "$data/output" 2>/dev/null; then
    echo "Не удалось создать папку данных $data: $(zared_reason_not_writable "$data/reports"). Задайте в ZARED_DATA папку," \
      "в которую вы можете писать, и запустите снова." >&2
    return 1
  fi
}

# What to do about the files and folders that keep a start from writing (the paths given): the
# account's own it gives itself the rights to; another account's tree it does not work in.
_run_remedy() {
  local path own=() other=0
  for path in "$@"; do
    if ! zared_owned_by_me "$path"; then
      other=1
    elif [[ " ${own[*]} " != *" $path "* ]]; then
      own+=("$path")
    fi
  done
  if [ $other -eq 1 ]; then
    return 1
  fi
  [ ${#own[@]} -eq 0 ] || echo "Это файлы и папки вашего пользователя: верните себе права на них (chmod u+rwX ${own[*]})" \
    "и запустите scripts/run снова."
}

# Whether every settings file scripts/run writes can be written where it lies (each is replaced
# by a working copy made beside it): told in Russian, by file and reason, before anything is made,
# so that a start that could not write its settings has made no database either. Status 1.
settings_writable() {
  local build=$1 data=$2 file target why blocker refused=0 blockers=() remedy
  for file in "$build/vorlask/vorlask.ini" "$data/tolvek.ini" "$build/tolvek/Tolvek.ini"; do
    target=$(realpath -m -- "$file")
    why=
    if [ -L "$target" ]; then
      # A link the path could not be followed through: it leads round to itself.
      echo "Файл настроек $file не записать: это ссылка, которая ведет по кругу к самой себе (или через слишком много" \
        "ссылок); удалите ее или направьте на файл настроек." >&2
      refused=1
      continue
    fi
    blocker=$(zared_blocking_path "$target.zared-run-$$")
    if [ -n "$blocker" ]; then
      why=$(zared_reason_not_writable "$target.zared-run-$$")
    elif [ -e "$target" ] && [ ! -r "$target" ]; then
      blocker=$target
      why="нет прав на чтение файла (владелец $(_zared_owner "$target"))"
    fi
    if [ -n "$why" ]; then
      echo "Файл настроек $file не записать: $why." >&2
      blockers+=("$blocker")
      refused=1
    fi
  done
  [ $refused -eq 0 ] && return 0
  if remedy=$(_run_remedy "${blockers[@]}"); then
    [ -z "$remedy" ] || echo "$remedy" >&2
    echo "Ничего не создано, программа не запущена." >&2
    return 1
  fi
  echo "Файлы настроек программы лежат рядом с ней (в папке сборки $build) и в папке данных $data. Запустите scripts/run" \
    "в своей копии дерева (git clone) или задайте BUILD_DIR папкой сборки, а ZARED_DATA папкой данных, в которые вы можете" \
    "писать. Ничего не создано, программа не запущена." >&2
  return 1
}

# Whether the programs can be built in the build folder (scripts/build writes there, the folder
# made when missing): what keeps it (the folder or a file of the build tools the account may not
# write, a folder it may not read) is told in Russian with what to do before anything is built or
# made, never by the build tools' English. Status 1.
build_writable() {
  local build=$1 blocker= file why
  if [ -d "$build" ] && { [ ! -r "$build" ] || [ ! -x "$build" ]; }; then
    blocker=$build
    why="нет прав на чтение папки $build (владелец $(_zared_owner "$build"))"
  else
    blocker=$(zared_blocking_path "$build/build.ninja")
    if [ -n "$blocker" ]; then
      why=$(zared_reason_not_writable "$build/build.ninja")
    else
      # The files the build tools rewrite at every build.
      for file in CMakeCache.txt .ninja_log .ninja_deps; do
        if [ -e "$build/$file" ] && [ ! -w "$build/$file" ]; then
          blocker=$build/$file
          why="нет прав на запись в $blocker (владелец $(_zared_owner "$blocker"))"
          break
        fi
      done
    fi
  fi
  [ -z "$blocker" ] && return 0
  echo "Программы не собрать в папке сборки $build: $why." >&2
  if zared_owned_by_me "$blocker"; then
    echo "Это папка сборки вашего пользователя: верните себе права на нее (chmod -R u+rwX $build) и запустите scripts/run" \
      "снова. Ничего не создано, программа не запущена." >&2
  else
    echo "Запустите scripts/run в своей копии дерева (git clone) или задайте BUILD_DIR папкой сборки, в которую вы можете" \
      "писать. Ничего не создано, программа не запущена." >&2
  fi
  return 1
}

# Marks a folder as a data folder of scripts/run: its databases and report folder are the
# script's to point the settings at (or away from, when another data folder is used).
mark_data_folder() {
  local data=$1
  [ -e "$data/$run_data_mark" ] && return 0
  printf 'Папка данных scripts/run: настройки, указывающие на ее базы и папку отчетов, scripts/run переводит на папку данных, с которой запущен.\n' \
    >"$data/$run_data_mark"
}

# Whether the folder is a data folder of scripts/run: marked, or holding what the script makes
# in it (one made before the mark), whoever made it.
_run_made_data_folder() {
  local dir=$1 year=$2
  [ -e "$dir/$run_data_mark" ] || { [ -f "$dir/stac$year.fdb" ] && [ -f "$dir/acts.fdb" ] && [ -d "$dir/reports" ]; }
}

# Whether the folder is a data folder of scripts/run of this account: another account's data
# folder (a report folder it shares, say) is never the script's to point away from.
_run_is_data_folder() {
  local dir=$1 year=$2
  _run_made_data_folder "$dir" "$year" && [ -O "$dir" ]
}

# Whether the value names a database on a server (`host[/port]:path`) or is a connection string
# (`Database=...;User=...`): never a file of a data folder. A connection string begins with the
# name of its first part and "=", as Vorlask reads it; a path may hold "=" and ";" anywhere.
_run_server() {
  local server='^[^/:;=]+(/[0-9]+)?:'
  [[ $1 =~ $server ]]
}
_run_connection_string() {
  local LC_ALL=C named='^[[:space:]]*[[:alpha:]][[:alnum:]_ ]*='
  [[ $1 =~ $named ]]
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
  [ -e "$dir" ] && return 1
  # A folder since removed: the file names its report database there, or it is the intake
  # program, which only this script puts in a folder (a workstation whose databases are on a
  # server names none of them).
  if [ "${new##*/}" = tolvek ] || { [ -n "$named" ] && ! _run_server "$named" && ! _run_connection_string "$named" \
     && [ "$(_run_path "$named" "$base")" = "$dir/stac$year.fdb" ]; }; then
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
  elif _run_made_data_folder "$dir" "$year"; then
    echo "папка ${dir:-/} - папка данных пользователя $(_zared_owner "$dir"), а не ваша"
  else
    echo "папка ${dir:-/} не папка данных scripts/run: в ней нет $run_data_mark и нет stac$year.fdb, acts.fdb и папки reports"
  fi
}

# ---- the working copies ----
# Each settings file is changed in a copy beside it (beside the file a link leads to); the
# copies replace the files only once every change went in.
declare -gA _run_copy=()
_run_told=()
_run_refused=()
_run_codepage=

# The working copy of the file, made from it when it exists; why it could not be made, in
# Russian, on the error output.
_run_open() {
  local file=$1 target copy why
  target=$(realpath -m -- "$file")
  copy=$target.zared-run-$$
  rm -f -- "$copy" 2>/dev/null
  if [ -e "$target" ] && ! cp -p -- "$target" "$copy" 2>/dev/null; then
    rm -f -- "$copy" 2>/dev/null
    why=$(zared_reason_not_writable "$copy")
    [ -n "$why" ] || [ -r "$target" ] || why="нет прав на чтение файла (владелец $(_zared_owner "$target"))"
    echo "Не удалось скопировать файл настроек $file для изменения: ${why:-ошибка записи на диск}." >&2
    return 1
  fi
  _run_copy[$file]=$copy
}

# Runs a settings helper on the working copy of the file (its second word); what it tells goes
# into what is told once the copies are in place, why it failed into the refusals.
_run_do() {
  local helper=$1 file=$2 copy=${_run_copy[$2]} said status=0 err
  shift 2
  err=$(mktemp)
  said=$("$helper" "$copy" "$@" 2>"$err") || status=$?
  [ -z "$said" ] || _run_told+=("$said")
  said=$(<"$err")
  rm -f -- "$err"
  said=${said//"$copy"/"$file"}
  if [ $status -ne 0 ]; then
    if [ $status -eq 3 ]; then _run_codepage+=" $file"; fi
    _run_refused+=("${said:-$file: не удалось записать}")
  elif [ -n "$said" ]; then
    _run_told+=("$said")
  fi
  return $status
}

# The same for a key added whatever its file held: a refusal is told at the end.
_run_add() {
  _run_do "$@" || :
}

# The value of a key in the working copy, empty when missing; status 1 when missing.
_run_get() {
  _ini get "${_run_copy[$1]}" "$2" "$3"
}

# The copies replace their files; or, after a refusal, go, and every file stays as it was.
_run_close() {
  local file copy
  for file in "${!_run_copy[@]}"; do
    copy=${_run_copy[$file]}
    [ -e "$copy" ] || continue
    if [ ${#_run_refused[@]} -eq 0 ]; then
      mv -f -- "$copy" "$(realpath -m -- "$file")"
    else
      rm -f -- "$copy"
    fi
  done
  _run_copy=()
}

# A key of the script's own is pointed at this data folder (told with the old and new value), or
# added when missing; the user's value is left and told with the reason. Status 1 when the value
# was left.
_run_point() {
  local file=$1 sect=$2 key=$3 value=$4 base=$5 named=$6 build=$7 year=$8 old
  if ! old=$(_run_get "$file" "$sect" "$key"); then
    _run_do ini_add "$file" "$sect" "$key" "$value" && _run_told+=("$file: [$sect] добавлен $key=$value")
    return 0
  fi
  [ "$old" = "$value" ] && return 0
  if ! _run_owns "$old" "$value" "$base" "$named" "$build" "$year"; then
    _run_told+=("$file: [$sect] $key оставлен \"$old\": $(_run_why_left "$old" "$value" "$key" "$base" "$year")")
    return 1
  fi
  _run_do ini_point "$file" "$sect" "$key" "$value" "${_run_gone:+папки $_run_gone нет}" "$file" || true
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
  # vorlask.ini lies beside the program; Vorlask resolves a relative path from the folder it is
  # started in, which is this one (scripts/run starts it here). Tolvek reads "tolvek.ini" from
  # the folder it starts in (the data folder, from which it resolves a relative path) and
  # "Tolvek.ini" beside the program.
  local vorlask_ini=$build/vorlask/vorlask.ini tolvek_ini=$data/tolvek.ini program_ini=$build/tolvek/Tolvek.ini
  local here=$PWD named file transport= why

  # A name that is no regular file (a named pipe, a device, a folder) is read by no program:
  # nothing is written while one stands.
  for file in "$vorlask_ini" "$tolvek_ini" "$program_ini"; do
    if [ -e "$file" ] && [ ! -f "$file" ]; then
      echo "$file не обычный файл (канал, устройство или папка): программы не прочтут из него настройки." \
        "Удалите или переименуйте его и запустите scripts/run снова. Файлы настроек не изменены." >&2
      return 1
    fi
  done
  mkdir -p "$build/vorlask" "$build/tolvek"
  _run_told=()
  _run_refused=()
  _run_codepage=
  for file in "$vorlask_ini" "$tolvek_ini" "$program_ini"; do
    _run_open "$file" || { _run_close; echo "Файлы настроек не изменены, программа не запущена." >&2; return 1; }
  done

  if [ ! -e "$vorlask_ini" ]; then
    _run_add ini_add "$vorlask_ini" Params AKTConStr "$acts_db"
    _run_add ini_add "$vorlask_ini" Params Who_Detail 1
    _run_add ini_add "$vorlask_ini" Params StacionarPath ''
    _run_add ini_add "$vorlask_ini" Params DefaultDatabase 0
    _run_add ini_add "$vorlask_ini" Params TolvekPath "$intake"
    _run_add ini_add "$vorlask_ini" Params ExcelPath "$root/templates"
    _run_add ini_add_oem "$vorlask_ini" DataBases "$section" "Стационар $year"
    _run_add ini_add "$vorlask_ini" "$section" MainSDB "$report_db"
    _run_add ini_add "$vorlask_ini" "$section" Year "$year"
  else
    named=$(_run_get "$vorlask_ini" "$section" MainSDB || :)
    _run_point "$vorlask_ini" Params AKTConStr "$acts_db" "$here" "$named" "$build" "$year" || true
    # The intake program of the menu "Прием отчетов": without it the menu names no program.
    _run_point "$vorlask_ini" Params TolvekPath "$intake" "$here" "$named" "$build" "$year" || true
    # The year's entry in the login dialog's list, unless the user named it already.
    if ! _run_get "$vorlask_ini" DataBases "$section" >/dev/null; then
      _run_do ini_add_oem "$vorlask_ini" DataBases "$section" "Стационар $year" \
        && _run_told+=("$vorlask_ini: в список баз [DataBases] добавлена $section")
    fi
    # The year's database; a database of the user's keeps the year the user gave it.
    local own=1
    _run_point "$vorlask_ini" "$section" MainSDB "$report_db" "$here" "$named" "$build" "$year" || own=0
    if [ $own -eq 1 ] && _run_get "$vorlask_ini" "$section" Year >/dev/null; then
      _run_do ini_point "$vorlask_ini" "$section" Year "$year" '' "$vorlask_ini" || true
    elif [ $own -eq 1 ]; then
      _run_do ini_add "$vorlask_ini" "$section" Year "$year" && _run_told+=("$vorlask_ini: [$section] добавлен Year=$year")
    fi
  fi

  if [ ! -e "$tolvek_ini" ]; then
    _run_add ini_add "$tolvek_ini" Options IBDBase "$report_db"
    _run_add ini_add "$tolvek_ini" Options REPPATH "$data/reports"
    _run_add ini_add "$tolvek_ini" Options WHO lpu
    _run_add ini_add "$tolvek_ini" Options Who_Detail 1
    _run_add ini_add "$tolvek_ini" Options AKTConStr "$acts_db"
    _run_add ini_add "$tolvek_ini" Options StacionarPath ''
    # The outgoing transport of "Выгрузить всех": a folder per hospital, named by its
    # LPU.UPLOAD_DIR (the seed's first hospital: OKB), in the data folder. It is made once the
    # settings that name it are in place: a start whose settings are refused makes none.
    why=$(zared_reason_not_writable "$data/transport/OKB")
    if [ -z "$why" ]; then
      _run_add ini_add "$tolvek_ini" Region TransportFolder "$data/transport"
      transport=$data/transport/OKB
    else
      _run_told+=("$tolvek_ini: TransportFolder не задан: папку $data/transport/OKB создать не удалось ($why)")
    fi
  else
    named=$(_run_get "$tolvek_ini" Options IBDBase || :)
    _run_point "$tolvek_ini" Options IBDBase "$report_db" "$data" "$named" "$build" "$year" || true
    _run_point "$tolvek_ini" Options REPPATH "$data/reports" "$data" "$named" "$build" "$year" || true
    _run_point "$tolvek_ini" Options AKTConStr "$acts_db" "$data" "$named" "$build" "$year" || true
  fi
  [ -e "$program_ini" ] || _run_add ini_add "$program_ini" Options ExcelPath "$root/templates"

  _run_close
  if [ ${#_run_refused[@]} -gt 0 ]; then
    printf '%s\n' "${_run_refused[@]}" >&2
    if [ -n "$_run_codepage" ]; then
      echo "Путь папки данных можно и сменить: задайте папку данных (ZARED_DATA), путь к которой состоит из русских и" \
        "латинских букв, цифр и знаков, которые вмещает windows-1251 (названия баз в разделе [DataBases] файла в UTF-8" \
        "тоже пишутся в UTF-8)." >&2
    fi
    echo "Файлы настроек не изменены, программа не запущена." >&2
    return 1
  fi
  if [ -n "$transport" ] && ! mkdir -p -- "$transport" 2>/dev/null; then
    why=$(zared_reason_not_writable "$transport")
    _run_told+=("$tolvek_ini: TransportFolder=$data/transport задан, но папку $transport создать не удалось${why:+ ($why)}: создайте ее, иначе \"Выгрузить всех\" не выгрузит в нее пакеты")
  fi
  [ ${#_run_told[@]} -eq 0 ] || printf '%s\n' "${_run_told[@]}"
  # The intake program Vorlask's menu starts, once the settings name it.
  _run_intake_link "$build" "$data"
}
