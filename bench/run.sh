#!/usr/bin/env bash
# Benchmark of complete bandcount runs on generated data files.
#
#   bench/run.sh [--build DIR] [--tool BIN] [--data DIR] [--runs N] [--shape NAME]...
#                [--cores LIST] [--crlf] [--big] [--scaling] [--smoke] [--keep]
#                [--options | --no-options]
#
# For each shape (default: tall, square and wide, about 200 MB each) it writes
# a data file into the data directory (default /tmp/bench-data), reads it once
# so that it is in the page cache, then runs the tool (answers piped: all
# populations, all loci) N times (default 7) at each core count of LIST
# (default 1,2,all): pinned with taskset to cores 0 to count - 1, or not
# pinned for "all"; a count above the cores this process may use is skipped.
# Before every tool run it times `wc -l` on the same file, pinned to core 0,
# as the baseline. Per shape and core count it prints the median wall time
# against the median of `wc -l`, the time per byte, the slowest run against
# the median (and that run's system time, where kernel stalls show), the
# median CPU time (user + system) and the peak memory, and checks the targets:
#   - wall time at most 8 times `wc -l` on 1 core (the aim is 5), 5 times on
#     2 cores, 3 times on all cores;
#   - slowest run at most 1.5 times the median, on 1 core and on all cores;
#   - CPU time on all cores at most 1.5 times the wall time on 1 core;
#   - peak memory at most 4.5 B per score + 100 B per individual + 16 MiB.
# Then, per shape and core count, the runs in option mode on a file of the
# shape with 1 % missing scores (unless --no-options; --options runs these
# alone), interleaved: --all; --all --bayescan --table; the same file with
# its missing scores written NA, run with --missing NA; checked:
#   - with --bayescan and --table, peak memory at most 1.5 times the --all
#     run's, wall time at most 1.5 times (tall, square) or 3 times (wide,
#     whose table is as large as the data file);
#   - --missing NA at most 1.5 times the wall time of the same file with -1.
# And the engine's source, src/engine, at most 2,300 lines.
# Each missed target is marked OVER and named at the end; the exit status is
# then 1.
# --big converts a 1 GB file of the square shape once and compares its
# "infile" with the independent tally (bandcount_tally). --scaling instead
# times, once per core count (default all), two inputs that catch work
# quadratic in their size (8,000 typed population names over 1,000,000 rows;
# a typed list of 1,000,000 loci over 100,000 rows), stopped after 60 s; no
# target. --shape wide-1g, only when asked, is the shape of a 1 GB file
# with many loci (1,000 individuals x 500,000 loci), as users convert with
# BayeScan's input and the table; its targets are those of tall and square.
# --smoke runs a tiny shape once on all cores, compares with the
# tally and checks no target (for CI). --tool measures another bandcount
# binary with the tools of --build (such as an older build, for a comparison
# in one run). Generated files are removed at the end unless --keep is given.
# Exit status 0 when every check passed, 1 otherwise, 2 on a usage error.
set -euo pipefail

build=build
tool=
data=/tmp/bench-data
runs=7
cores=
scaling=no
shapes=()
line_end=lf
big=no
smoke=no
keep=no
options=yes
populations=10
missing=0.02

usage() {
  awk 'NR == 1 { next } !/^#/ { exit } { sub(/^# ?/, ""); print }' "$0" >&2
  exit 2
}

while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --tool) tool=$(cd "$(dirname "$2")" && pwd)/$(basename "$2"); shift 2 ;;
    --data) data=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --shape) shapes+=("$2"); shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    --crlf) line_end=crlf; shift ;;
    --scaling) scaling=yes; shift ;;
    --big) big=yes; shift ;;
    --smoke) smoke=yes; shift ;;
    --keep) keep=yes; shift ;;
    --options) options=only; shift ;;
    --no-options) options=no; shift ;;
    -h|--help) usage ;;
    *) echo "bench/run.sh: unknown option $1" >&2; usage ;;
  esac
done

# Individuals and loci of each shape.
shape_size() {
  case "$1" in
    tall) echo "2000000 50" ;;
    square) echo "20000 5000" ;;
    wide) echo "100 1000000" ;;
    big) echo "50000 10000" ;;
    tiny) echo "3000 200" ;;
    wide-1g) echo "1000 500000" ;;
    *) echo "bench/run.sh: unknown shape $1 (tall, square, wide, wide-1g, tiny)" >&2; exit 2 ;;
  esac
}

[ -n "$tool" ] || tool=$(cd "$build" && pwd)/bandcount
generate=$(cd "$build" && pwd)/bench/bandcount_generate_data
tally=$(cd "$build" && pwd)/bench/bandcount_tally
measure=$(cd "$build" && pwd)/bench/bandcount_measure
for program in "$tool" "$generate" "$tally" "$measure"; do
  if [ ! -x "$program" ]; then
    echo "bench/run.sh: $program is missing: build first (cmake --build $build)" >&2
    exit 2
  fi
done

mkdir -p "$data/work"
generated=()
cleanup() {
  if [ "$keep" = no ] && [ "${#generated[@]}" -gt 0 ]; then
    rm -f "${generated[@]}"
  fi
  rm -f "$data/work/infile" "$data/work/errmsg.txt" "$data/work/expected_infile" "$data/work/missed" \
    "$data/work/b.txt" "$data/work/t.csv"
}
trap cleanup EXIT

# data_path SHAPE: the path of the shape's data file.
data_path() {
  local individuals loci
  read -r individuals loci <<<"$(shape_size "$1")"
  echo "$data/$1-${individuals}x${loci}-p${populations}-m${missing}-${line_end}.txt"
}

# make_data SHAPE FILE: writes the shape's data file unless it is there.
make_data() {
  local individuals loci crlf_option=()
  read -r individuals loci <<<"$(shape_size "$1")"
  generated+=("$2")
  [ -s "$2" ] && return 0
  [ "$line_end" = crlf ] && crlf_option=(--crlf)
  "$generate" --individuals "$individuals" --loci "$loci" --populations "$populations" \
    --missing "$missing" --seed 7 "${crlf_option[@]}" "$2"
}

# values LIST: the words of LIST, one a line.
values() {
  tr ' ' '\n' <<<"$1" | grep .
}

median() {
  sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

failed=0
missed_file=$data/work/missed
rm -f "$missed_file"

# pinned COUNT COMMAND...: runs COMMAND on cores 0 to COUNT - 1, or on every
# core the process may use when COUNT is "all".
pinned() {
  local count=$1
  shift
  if [ "$count" = all ]; then
    "$@"
  else
    taskset -c "0-$((count - 1))" "$@"
  fi
}

# run_tool FILE COUNT: one measured run of the tool in the work directory,
# on COUNT cores; prints "seconds rss_bytes status cpu_seconds sys_seconds".
# Every run starts as the first one does, with no "infile" there: replacing
# one is a cost of the file system rather than of the conversion (ext4 writes
# the new file out when it is renamed over an old one).
run_tool() {
  rm -f "$data/work/infile"
  (cd "$data/work" && printf 'y\ny\n' | pinned "$2" "$measure" "$tool" "$1")
}

# The baseline: `wc -l` on one core, so that its figure does not depend on
# how many cores the machine has or how busy they are.
run_wc() {
  if [ "$have_taskset" = yes ]; then
    pinned 1 "$measure" wc -l "$1"
  else
    "$measure" wc -l "$1"
  fi
}

# check_against_tally FILE: the tool's last "infile" equals the tally's.
check_against_tally() {
  "$tally" "$1" >"$data/work/expected_infile"
  if cmp -s "$data/work/infile" "$data/work/expected_infile"; then
    echo "  infile equals the independent tally"
    return 0
  fi
  echo "  FAILED: infile differs from the independent tally"
  return 1
}

# check_infile_lines LINES NAME: the last "infile" has LINES lines.
check_infile_lines() {
  local actual
  actual=$(wc -l <"$data/work/infile")
  if [ "$actual" -ne "$1" ]; then
    echo "$2: infile has $actual lines, not $1" >&2
    return 1
  fi
}

# report_point SHAPE COUNT INDIVIDUALS SCORES BYTES WC TOOL SLOWEST SLOWEST_SYS CPU RSS WALL_ONE:
# one line of figures for a shape at a core count (medians of the runs, the
# slowest run and its system time, the highest peak) and its targets; a
# missed target goes into the list of missed targets. WALL_ONE is the median
# wall time at one core, or "-" when that was not measured.
report_point() {
  awk -v shape="$1" -v count="$2" -v n="$3" -v scores="$4" -v bytes="$5" -v wc="$6" -v t="$7" \
      -v slowest="$8" -v slowest_sys="$9" -v cpu="${10}" -v rss="${11}" -v wall_one="${12}" -v smoke="$smoke" \
      -v cores="$available_cores" -v missed="$missed_file" '
    function mark(ok) { return smoke == "yes" ? "" : (ok ? "ok" : "OVER") }
    function miss(text) {
      printf "%s at %s: %s\n", shape, where, text >>missed
      failed = 1
    }
    BEGIN {
      where = count == "all" ? "all cores (" cores ")" : count == 1 ? "1 core" : count " cores"
      ratio = t / wc
      tail = slowest / t
      limit = 4.5 * scores + 100 * n + 16 * 1048576
      target = count == "1" ? 8 : count == "2" ? 5 : count == "all" ? 3 : 0
      check_tail = count == "1" || count == "all"
      check_cpu = count == "all" && wall_one != "-"
      note = ""
      if (count == "1") note = ratio <= 5 ? " aim 5: met" : " aim 5: not yet"
      cpu_text = check_cpu ? sprintf("%5.2f %-4s", cpu / wall_one, mark(cpu <= 1.5 * wall_one)) : ""
      printf "  %-15s %7.3f %8.3f %7.2f %-4s %7.3f %7.2f %-4s %7.3f %8.3f  %-10s %8.1f %8.1f %-4s%s\n",
        where, wc, t, ratio, target ? mark(ratio <= target) : "", t / bytes * 1e9, tail,
        check_tail ? mark(tail <= 1.5) : "", slowest_sys, cpu, cpu_text, rss / 1048576, limit / 1048576,
        mark(rss <= limit), note
      if (smoke == "yes") exit 0
      if (target && ratio > target) miss(sprintf("wall time %.2fx wc -l, target at most %d", ratio, target))
      if (check_tail && tail > 1.5) miss(sprintf("slowest run %.2fx the median, target at most 1.5", tail))
      if (check_cpu && cpu > 1.5 * wall_one)
        miss(sprintf("CPU time %.3f s, %.2fx the wall time at 1 core, target at most 1.5", cpu, cpu / wall_one))
      if (rss > limit) miss(sprintf("peak memory %.1f MiB, target at most %.1f MiB", rss / 1048576, limit / 1048576))
      if (count == "all" && !check_cpu) print "  note: CPU time at all cores not checked: 1 core was not measured"
      exit failed
    }' || failed=1
}

# bench_shape SHAPE: the measured runs at every core count, interleaved (run
# i at each count before run i + 1 at any), each tool run after a run of
# `wc -l`, then a line of figures per core count.
bench_shape() {
  local shape=$1 individuals loci file bytes scores
  read -r individuals loci <<<"$(shape_size "$shape")"
  file=$(data_path "$shape")
  make_data "$shape" "$file"
  bytes=$(stat -c %s "$file")
  scores=$((individuals * loci))
  echo "$shape: $individuals x $loci, $(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1e6 }') MB"
  cat "$file" >/dev/null # into the page cache
  printf '  %-15s %7s %8s %-12s %7s %-12s %7s %8s  %-10s %8s %8s\n' cores "wc -l s" "tool s" " x wc -l" \
    ns/byte " slowest/med" "its sys" "cpu s" "cpu/wall1" "peak MiB" "limit"
  local -A wc_times=() tool_times=() cpu_times=() sys_times=() rss_max=()
  local count seconds rss status cpu sys i
  for count in "${core_counts[@]}"; do
    rss_max[$count]=0
  done
  for ((i = 0; i < runs; i++)); do
    for count in "${core_counts[@]}"; do
      read -r seconds rss status cpu sys <<<"$(run_wc "$file")"
      wc_times[$count]+="$seconds "
      read -r seconds rss status cpu sys <<<"$(run_tool "$file" "$count")"
      if [ "$status" != 0 ]; then
        echo "$shape: the tool ended with status $status" >&2
        failed=1
        return
      fi
      tool_times[$count]+="$seconds "
      cpu_times[$count]+="$cpu "
      sys_times[$count]+="$sys "
      [ "$rss" -gt "${rss_max[$count]}" ] && rss_max[$count]=$rss
    done
  done
  check_infile_lines $((4 + loci * (populations + 2))) "$shape" || failed=1
  # The CPU target at all cores is set against the wall time at 1 core.
  local wall_one=- tool_median slowest slowest_sys
  [ -n "${tool_times[1]+set}" ] && wall_one=$(values "${tool_times[1]}" | median)
  for count in "${core_counts[@]}"; do
    tool_median=$(values "${tool_times[$count]}" | median)
    # The slowest run's wall time and system time.
    read -r slowest slowest_sys <<<"$(paste -d ' ' <(values "${tool_times[$count]}") \
      <(values "${sys_times[$count]}") | sort -g | tail -n 1)"
    report_point "$shape" "$count" "$individuals" "$scores" "$bytes" \
      "$(values "${wc_times[$count]}" | median)" "$tool_median" "$slowest" "$slowest_sys" \
      "$(values "${cpu_times[$count]}" | median)" "${rss_max[$count]}" "$wall_one"
  done
  if [ "$smoke" = yes ]; then
    check_against_tally "$file" || failed=1
  fi
}

# run_options FILE COUNT ARGS...: one measured run of the tool in option
# mode (standard input never read), as run_tool.
run_options() {
  local file=$1 count=$2
  shift 2
  rm -f "$data/work/infile" "$data/work/b.txt" "$data/work/t.csv"
  (cd "$data/work" && pinned "$count" "$measure" "$tool" "$@" "$file" </dev/null)
}

# bench_options SHAPE: the option-mode runs at every core count, interleaved,
# on the shape with 1 % missing scores written -1 and written NA.
bench_options() {
  local shape=$1 individuals loci file na_file
  read -r individuals loci <<<"$(shape_size "$shape")"
  file=$data/$shape-${individuals}x${loci}-p${populations}-m0.01-${line_end}.txt
  na_file=${file%.txt}-na.txt
  generated+=("$file" "$na_file")
  if [ ! -s "$file" ]; then
    local crlf_option=()
    [ "$line_end" = crlf ] && crlf_option=(--crlf)
    "$generate" --individuals "$individuals" --loci "$loci" --populations "$populations" \
      --missing 0.01 --seed 7 "${crlf_option[@]}" "$file"
  fi
  # Scores follow a blank; labels and names hold no " -1".
  [ -s "$na_file" ] || sed 's/ -1/ NA/g' "$file" >"$na_file"
  cat "$file" "$na_file" >/dev/null
  echo "$shape in option mode, 1 % missing: wall s (peak MiB), medians of $runs"
  printf '  %-15s %-17s %-17s %-10s %-10s %-17s %-7s\n' cores "--all" "+bayescan+table" "x wall" "x peak" \
    "--missing NA" "x wall"
  local -A plain=() extra=() na=() plain_rss=() extra_rss=()
  local count i seconds rss status cpu sys
  for ((i = 0; i < runs; i++)); do
    for count in "${core_counts[@]}"; do
      read -r seconds rss status cpu sys <<<"$(run_options "$file" "$count" --all)"
      [ "$status" = 0 ] || { echo "$shape: --all ended with status $status" >&2; failed=1; return; }
      plain[$count]+="$seconds "
      plain_rss[$count]+="$rss "
      read -r seconds rss status cpu sys <<<"$(run_options "$file" "$count" --all --bayescan b.txt --table t.csv)"
      [ "$status" = 0 ] || { echo "$shape: --bayescan --table ended with status $status" >&2; failed=1; return; }
      extra[$count]+="$seconds "
      extra_rss[$count]+="$rss "
      read -r seconds rss status cpu sys <<<"$(run_options "$na_file" "$count" --all --missing NA)"
      [ "$status" = 0 ] || { echo "$shape: --missing NA ended with status $status" >&2; failed=1; return; }
      na[$count]+="$seconds "
    done
  done
  local wall_limit=1.5
  [ "$shape" = wide ] && wall_limit=3
  for count in "${core_counts[@]}"; do
    awk -v shape="$shape" -v where="$(cores_text "$count")" -v limit="$wall_limit" -v missed="$missed_file" \
        -v p="$(values "${plain[$count]}" | median)" -v e="$(values "${extra[$count]}" | median)" \
        -v n="$(values "${na[$count]}" | median)" -v pr="$(values "${plain_rss[$count]}" | median)" \
        -v er="$(values "${extra_rss[$count]}" | median)" '
      function mark(ok) { return ok ? "ok" : "OVER" }
      BEGIN {
        printf "  %-15s %7.3f (%6.1f) %7.3f (%6.1f) %5.2f %-4s %5.2f %-4s %7.3f           %5.2f %-4s\n", where,
          p, pr / 1048576, e, er / 1048576, e / p, mark(e <= limit * p), er / pr, mark(er <= 1.5 * pr),
          n, n / p, mark(n <= 1.5 * p)
        if (e > limit * p) printf "%s at %s: --bayescan --table %.2fx the wall time of --all, target at most %s\n",
          shape, where, e / p, limit >>missed
        if (er > 1.5 * pr) printf "%s at %s: --bayescan --table %.2fx the peak memory of --all, target at most 1.5\n",
          shape, where, er / pr >>missed
        if (n > 1.5 * p) printf "%s at %s: --missing NA %.2fx the wall time of -1, target at most 1.5\n",
          shape, where, n / p >>missed
      }'
  done
}

# The engine's source: at most 2,300 lines.
check_engine_lines() {
  local engine lines
  engine=$(cd "$(dirname "$0")/.." && pwd)/src/engine
  [ -d "$engine" ] || return 0
  lines=$(cat "$engine"/* | wc -l)
  if [ "$lines" -le 2300 ]; then
    echo "src/engine: $lines lines, target at most 2300: ok"
  else
    echo "src/engine: $lines lines, target at most 2300: OVER"
    echo "src/engine: $lines lines, target at most 2300" >>"$missed_file"
  fi
}

# The 1 GB square-shape file: one run on every core, checked against the tally.
bench_big() {
  local file bytes seconds rss status cpu sys
  file=$(data_path big)
  make_data big "$file"
  bytes=$(stat -c %s "$file")
  echo "big: $(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1e6 }') MB, $(shape_size big | tr ' ' x)"
  cat "$file" >/dev/null
  read -r seconds rss status cpu sys <<<"$(run_tool "$file" all)"
  local individuals loci
  read -r individuals loci <<<"$(shape_size big)"
  awk -v t="$seconds" -v cpu="$cpu" -v b="$bytes" -v rss="$rss" -v scores=$((individuals * loci)) \
      -v status="$status" 'BEGIN {
    printf "  tool %.3f s (%.3f ns/byte), cpu %.3f s, status %s, peak %.1f MiB = %.2f B/score\n",
      t, t / b * 1e9, cpu, status, rss / 1048576, rss / scores }'
  if [ "$status" != 0 ]; then
    failed=1
  else
    check_against_tally "$file" || failed=1
  fi
  if [ "$keep" = no ]; then
    rm -f "$file"
  fi
}

# scaling_case NAME ANSWERS LINES FILE: one run of the tool on FILE at each
# core count with the answers of the file ANSWERS, stopped after 60 s; prints
# the wall time, or "timeout". LINES is the line count "infile" must have.
scaling_case() {
  local name=$1 answers=$2 lines=$3 file=$4 count seconds rss status cpu sys
  for count in "${core_counts[@]}"; do
    rm -f "$data/work/infile"
    read -r seconds rss status cpu sys <<<"$(cd "$data/work" &&
      pinned "$count" "$measure" timeout -k 5 60 "$tool" "$file" <"$answers")"
    if [ "$status" = 124 ] || [ "$status" = 137 ]; then
      printf '  %-44s %-13s timeout (60 s)\n' "$name" "$(cores_text "$count")"
      continue
    fi
    printf '  %-44s %-13s wall %7.3f s  cpu %7.3f s  status %s\n' "$name" "$(cores_text "$count")" \
      "$seconds" "$cpu" "$status"
    if [ "$status" != 0 ]; then
      failed=1
    else
      check_infile_lines "$lines" "$name" || failed=1
    fi
  done
}

cores_text() {
  if [ "$1" = all ]; then echo "all cores"; elif [ "$1" = 1 ]; then echo "1 core"; else echo "$1 cores"; fi
}

# Inputs that catch work quadratic in their size; reported, no target.
bench_scaling() {
  local names_file=$data/scaling-names-1000000x2.txt list_file=$data/scaling-list-100000x2.txt
  local names_answers=$data/work/answers-names list_answers=$data/work/answers-list
  generated+=("$names_file" "$list_file" "$names_answers" "$list_answers")
  [ -s "$names_file" ] || "$generate" --individuals 1000000 --loci 2 --populations 10 --seed 7 "$names_file"
  [ -s "$list_file" ] || "$generate" --individuals 100000 --loci 2 --populations 10 --seed 7 "$list_file"
  # 8,000 typed names that no label bears, ended by Ctrl+Z on its own line.
  awk 'BEGIN { print "n"; for (i = 1; i <= 8000; i++) print "absent" i; printf "\032\ny\n" }' >"$names_answers"
  # A typed list of 1,000,000 times locus 1, ended by 0.
  awk 'BEGIN { print "y"; print "n"; print "y"; for (i = 0; i < 1000000; i++) print 1; print 0 }' >"$list_answers"
  cat "$names_file" "$list_file" >/dev/null
  scaling_case "1,000,000 rows, 8,000 typed names, no match" "$names_answers" $((4 + 2 * (8000 + 2))) \
    "$names_file"
  scaling_case "100,000 rows, 1,000,000 typed loci" "$list_answers" $((4 + 1000000 * (10 + 2))) "$list_file"
}

# The core counts to measure: "all" or whole numbers of 1 or more; a count
# above the cores this process may use is skipped with a note.
available_cores=$(nproc)
have_taskset=no
command -v taskset >/dev/null && have_taskset=yes
if [ -z "$cores" ]; then
  if [ "$smoke" = yes ] || [ "$scaling" = yes ] || [ "$big" = yes ]; then cores=all; else cores=1,2,all; fi
fi
core_counts=()
IFS=, read -r -a asked_counts <<<"$cores"
for count in "${asked_counts[@]}"; do
  if [ "$count" != all ] && ! [[ "$count" =~ ^[1-9][0-9]*$ ]]; then
    echo "bench/run.sh: --cores takes whole numbers of 1 or more and all, not '$count'" >&2
    exit 2
  fi
  if [ "$count" != all ] && [ "$count" -gt "$available_cores" ]; then
    echo "note: $count cores skipped: this process may use $available_cores"
    continue
  fi
  if [ "$count" != all ] && [ "$have_taskset" = no ]; then
    echo "bench/run.sh: taskset (util-linux) is needed to pin the tool to $count cores" >&2
    exit 2
  fi
  core_counts+=("$count")
done
if [ "$have_taskset" = no ] && [ "$smoke$scaling$big" = nonono ]; then
  echo "bench/run.sh: taskset (util-linux) is needed to pin the wc -l baseline to one core" >&2
  exit 2
fi
if [ "${#core_counts[@]}" -eq 0 ]; then
  echo "bench/run.sh: no core count left to measure" >&2
  exit 2
fi

if [ "$smoke" = yes ]; then
  [ "${#shapes[@]}" -eq 0 ] && shapes=(tiny)
  runs=1
fi
if [ "$scaling" = yes ]; then
  echo "bandcount scaling runs: $available_cores cores, one run per case and core count, report only"
  bench_scaling
  exit "$failed"
fi
if [ "$big" = yes ]; then
  echo "bandcount benchmark: $available_cores cores, one run on all cores, ${populations} populations, ${missing} missing, ${line_end}"
  bench_big
  exit "$failed"
fi
echo "bandcount benchmark: $available_cores cores, ${runs} runs per shape and core count (${core_counts[*]}), ${populations} populations, ${missing} missing, ${line_end}"
[ "${#shapes[@]}" -eq 0 ] && shapes=(tall square wide)
check_engine_lines
for shape in "${shapes[@]}"; do
  [ "$options" = only ] || bench_shape "$shape"
done
if [ "$options" != no ] && [ "$smoke" = no ]; then
  for shape in "${shapes[@]}"; do
    bench_options "$shape"
  done
fi

if [ -s "$missed_file" ]; then
  echo "targets missed:"
  sed 's/^/  /' "$missed_file"
  failed=1
fi
exit "$failed"
