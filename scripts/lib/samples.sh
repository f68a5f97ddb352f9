# The sample reports scripts/run writes into a new data folder, and the reference rows they need
# in a report database. Sourced by scripts/run and scripts/create-db.
#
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

write_samples() {
  local build=$1 reports=$2 database=$3 sample folder
  shift 3
  for sample in "${_zared_samples[@]}"; do
    folder=$reports/${sample%%|*}
    # A report already in the folder (a data folder whose database was made again) stays as it
    # is: the database gets the reference rows it needs.
    if [ -d "$folder" ] && [ -n "$(ls -A -- "$folder")" ]; then
      echo "Образец отчета в $folder уже есть и оставлен как есть."
      # shellcheck disable=SC2086
      "$build/bench/reportgen/zared-reportgen" --references-only ${sample#*|} --references "$database" "$@"
      continue
    fi
    # shellcheck disable=SC2086 # the options are words
    "$build/bench/reportgen/zared-reportgen" "$folder" ${sample#*|} --references "$database" "$@"
  done
}

add_sample_references() {
  local build=$1 database=$2 sample
  shift 2
  for sample in "${_zared_samples[@]}"; do
    # shellcheck disable=SC2086
    "$build/bench/reportgen/zared-reportgen" --references-only ${sample#*|} --references "$database" "$@"
  done
}
