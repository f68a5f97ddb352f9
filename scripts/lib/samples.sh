# The sample reports scripts/run writes into a new data folder, and the reference rows they need
# in a report database. Sourced by scripts/run and scripts/create-db (with scripts/lib/account.sh).
#
#   make_data_databases <build folder> <data folder> <report database> <acts database>
#   write_samples <build folder> <reports root> <report database> [--user U --password-env VAR]
#   add_sample_references <build folder> <report database> [--user U --password-env VAR]

# The first hospital's ОМС report of March 2018 (30 cases) and its budget report (payment kind
# 2) of February 2018 (20 cases): the folder under the reports root, then zared-reportgen's
# options. The reference rows follow from the options alone, so a database given them takes in
# the reports written with the same options anywhere.
_zared_samples=(
  "2018/03_2018/OKB|30 --lpu 1 --month 2018-03"
  "2018/02_2018/OKB|20 --lpu 1 --month 2018-02 --oplat 2"
)

# The working name of a file or folder being made: beside it, hidden, never taken for it (and
# never beginning with "..", which the database engine takes for the folder above).
_sample_working() {
  printf '%s/.making-%s\n' "$(dirname -- "$1")" "$(basename -- "$1")"
}

# Puts the file $1 in place as $2 only where nothing stands under that name: by a hard link,
# which the file system refuses where anything stands; where it makes no hard links (FAT, exFAT,
# FUSE without link) by mv's move that keeps what stands there, the working file then gone. Left
# to chance there: a file another program puts under the name in the instant between mv's look and
# its move is replaced. Status 1 when the file was not put in place.
_put_in_place() {
  local working=$1 final=$2
  ln -- "$working" "$final" 2>/dev/null && return 0
  [ ! -e "$final" ] && [ ! -L "$final" ] || return 1
  mv -n -T -- "$working" "$final" 2>/dev/null && [ ! -e "$working" ] && [ ! -L "$working" ] && [ -f "$final" ]
}

write_samples() {
  local build=$1 reports=$2 database=$3 sample folder part
  shift 3
  local made=()
  for sample in "${_zared_samples[@]}"; do
    folder=$reports/${sample%%|*}
    # A report already in the folder (a data folder whose database was made again) stays as it
    # is: the database gets the reference rows it needs.
    if [ -d "$folder" ] && [ -n "$(ls -A -- "$folder")" ]; then
      echo "Образец отчета в $folder уже есть и оставлен как есть."
      # shellcheck disable=SC2086
      "$build/bench/reportgen/zared-reportgen" --references-only ${sample#*|} --references "$database" "$@" || return 1
      continue
    fi
    # Written under a working name, so that a start cut half way leaves no half report under the
    # sample's name; what a cut start left there goes.
    part=$(_sample_working "$folder")
    rm -rf -- "$part"
    mkdir -p -- "$(dirname -- "$folder")" || return 1
    # shellcheck disable=SC2086 # the options are words
    "$build/bench/reportgen/zared-reportgen" "$part" ${sample#*|} --references "$database" "$@" >/dev/null || {
      rm -rf -- "$part"
      return 1
    }
    made+=("$folder")
  done
  for folder in "${made[@]}"; do
    part=$(_sample_working "$folder")
    # An empty folder of the sample's name gives way to it.
    [ ! -d "$folder" ] || rmdir -- "$folder" 2>/dev/null || true
    mv -T -- "$part" "$folder" 2>/dev/null || {
      echo "Не удалось переименовать $part в $folder: $(zared_reason_not_writable "$folder")." >&2
      return 1
    }
    echo "Образец отчета записан в $folder."
  done
}

# make_data_databases <build folder> <data folder> <report database> <acts database>
#
# The databases of a new data folder, each whole or not at all: the report database with its
# seed, the samples' reference rows and the sample reports (write_samples) under a working name
# (`.making-stac2018.fdb` beside it), put in place only once the samples are in; the acts
# database with its seed (zared-createdb makes a database whole). Two starts at once make them
# once: the second waits (ten minutes at most, then says so) and finds them made. Status 1 when
# something could not be made (the tool that failed said why); nothing of it then stands under
# the databases' names, and the next start makes it again.
make_data_databases() {
  local build=$1 data=$2 report_db=$3 acts_db=$4 fd working status=0 lock left started=$SECONDS
  # The lock is a file the start holding it removes before it lets go: a start that waited on it
  # finds its name gone (or another file under it) and takes the lock anew, so that no start
  # leaves it behind in the data folder.
  lock=$data/.zared-first-start.lock
  while :; do
    exec {fd}>>"$lock" || return 1
    left=$((600 - (SECONDS - started)))
    if [ $left -lt 1 ] || ! flock -w "$left" "$fd"; then
      echo "Другой запуск scripts/run создает базы данных в $data уже 10 минут и не закончил: дождитесь его окончания (или завершите его) и запустите снова." >&2
      exec {fd}>&-
      return 1
    fi
    [ "$(stat -L -c %d:%i -- "$lock" 2>/dev/null)" = "$(stat -L -c %d:%i "/proc/$BASHPID/fd/$fd")" ] && break
    exec {fd}>&-
  done
  if [ ! -e "$report_db" ]; then
    working=$(_sample_working "$report_db")
    rm -f -- "$working"
    if "$build/db/zared-createdb" --seed report "$working" >/dev/null \
       && write_samples "$build" "$data/reports" "$working"; then
      if _put_in_place "$working" "$report_db"; then
        echo "Создана база данных отчетов $report_db с начальными данными и образцами отчетов"
      elif [ -e "$report_db" ] || [ -L "$report_db" ]; then
        echo "База данных отчетов не помещена в $report_db: под этим именем появился другой файл, он не перезаписывается." >&2
        status=1
      else
        echo "База данных отчетов не помещена в $report_db: $(zared_reason_not_writable "$report_db")." >&2
        status=1
      fi
    else
      status=1
    fi
    rm -f -- "$working"
  fi
  if [ $status -eq 0 ] && [ ! -e "$acts_db" ]; then
    "$build/db/zared-createdb" --seed acts "$acts_db" || status=1
  fi
  rm -f -- "$lock"
  exec {fd}>&-
  return $status
}

add_sample_references() {
  local build=$1 database=$2 sample
  shift 2
  for sample in "${_zared_samples[@]}"; do
    # shellcheck disable=SC2086
    "$build/bench/reportgen/zared-reportgen" --references-only ${sample#*|} --references "$database" "$@"
  done
}
