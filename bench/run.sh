#!/usr/bin/env bash
# Benchmark of complete bandcount runs on generated data files.
#
#   bench/run.sh [--build DIR] [--tool BIN] [--data DIR] [--runs N] [--shape NAME]...
#                [--crlf] [--big] [--smoke] [--keep]
#
# For each shape (default: tall, square and wide, about 200 MB each) it writes
# a data file into the data directory (default /tmp/bench-data), reads it once
# so that it is in the page cache, then runs `wc -l` and the tool (answers
# piped: all populations, all loci) in turn, N times each (default 5). It
# prints per shape the tool's median wall time divided by the median of
# `wc -l`, the time per byte, and the peak resident memory per score, and
# checks the targets:
#   - tool / wc -l at most 10 on every shape;
#   - slowest time per byte at most 1.5 times the fastest;
#   - peak memory at most 4.5 B per score + 100 B per individual + 16 MiB.
# --big converts a 1 GB file of the square shape once and compares its
# "infile" with the independent tally (bandcount_tally). --smoke runs a tiny
# shape once, compares with the tally and checks no target (for CI).
# --tool measures another bandcount binary with the tools of --build (such as
# an older build, for a comparison in one run). Generated files are removed
# at the end unless --keep is given.
# Exit status 0 when every check passed, 1 otherwise, 2 on a usage error.
set -euo pipefail

build=build
tool=
data=/tmp/bench-data
runs=5
shapes=()
line_end=lf
big=no
smoke=no
keep=no
populations=10
missing=0.02

usage() {
  sed -n '2,25p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --tool) tool=$(cd "$(dirname "$2")" && pwd)/$(basename "$2"); shift 2 ;;
    --data) data=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --shape) shapes+=("$2"); shift 2 ;;
    --crlf) line_end=crlf; shift ;;
    --big) big=yes; shift ;;
    --smoke) smoke=yes; shift ;;
    --keep) keep=yes; shift ;;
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
    *) echo "bench/run.sh: unknown shape $1 (tall, square, wide, tiny)" >&2; exit 2 ;;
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
  rm -f "$data/work/infile" "$data/work/errmsg.txt" "$data/work/expected_infile"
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

median() {
  sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# run_tool FILE: one measured run of the tool in the work directory; prints
# "seconds rss_bytes status". Every run starts as the first one does, with no
# "infile" there: replacing one is a cost of the file system rather than of
# the conversion (ext4 writes the new file out when it is renamed over an old
# one, some 15 ms for the 43 MB of the wide shape).
run_tool() {
  rm -f "$data/work/infile"
  (cd "$data/work" && printf 'y\ny\n' | "$measure" "$tool" "$1")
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

failed=0
declare -A per_byte

# bench_shape SHAPE: the measured runs and the per-shape targets.
bench_shape() {
  local shape=$1 individuals loci file bytes scores
  read -r individuals loci <<<"$(shape_size "$shape")"
  file=$(data_path "$shape")
  make_data "$shape" "$file"
  bytes=$(stat -c %s "$file")
  scores=$((individuals * loci))
  cat "$file" >/dev/null # into the page cache
  local wc_times=() tool_times=() rss_max=0 status seconds rss i
  for ((i = 0; i < runs; i++)); do
    read -r seconds rss status <<<"$("$measure" wc -l "$file")"
    wc_times+=("$seconds")
    read -r seconds rss status <<<"$(run_tool "$file")"
    if [ "$status" != 0 ]; then
      echo "$shape: the tool ended with status $status" >&2
      failed=1
      return
    fi
    tool_times+=("$seconds")
    [ "$rss" -gt "$rss_max" ] && rss_max=$rss
  done
  local wc_median tool_median
  wc_median=$(printf '%s\n' "${wc_times[@]}" | median)
  tool_median=$(printf '%s\n' "${tool_times[@]}" | median)
  local expected_lines actual_lines
  expected_lines=$((4 + loci * (populations + 2)))
  actual_lines=$(wc -l <"$data/work/infile")
  if [ "$actual_lines" -ne "$expected_lines" ]; then
    echo "$shape: infile has $actual_lines lines, not $expected_lines" >&2
    failed=1
  fi
  per_byte[$shape]=$(awk -v t="$tool_median" -v b="$bytes" 'BEGIN { printf "%.3f", t / b * 1e9 }')
  awk -v shape="$shape" -v n="$individuals" -v l="$loci" -v bytes="$bytes" -v wc="$wc_median" \
      -v t="$tool_median" -v rss="$rss_max" -v scores="$scores" -v smoke="$smoke" '
    BEGIN {
      ratio = t / wc
      limit = 4.5 * scores + 100 * n + 16 * 1048576
      ok_time = ratio <= 10 ? "ok" : "OVER"
      ok_rss = rss <= limit ? "ok" : "OVER"
      if (smoke == "yes") { ok_time = "-"; ok_rss = "-" }
      printf "%-7s %9d x %-8d %7.1f MB  wc -l %7.3f s  tool %7.3f s  ratio %5.2f %-4s  %6.3f ns/byte  peak %7.1f MiB = %5.2f B/score (limit %7.1f MiB) %s\n",
        shape, n, l, bytes / 1e6, wc, t, ratio, ok_time, t / bytes * 1e9, rss / 1048576, rss / scores, limit / 1048576, ok_rss
      exit (smoke != "yes" && (ratio > 10 || rss > limit)) ? 1 : 0
    }' || failed=1
  if [ "$smoke" = yes ]; then
    check_against_tally "$file" || failed=1
  fi
}

# The 1 GB square-shape file: one run, checked against the tally.
bench_big() {
  local file bytes seconds rss status
  file=$(data_path big)
  make_data big "$file"
  bytes=$(stat -c %s "$file")
  echo "big: $(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1e6 }') MB, $(shape_size big | tr ' ' x)"
  cat "$file" >/dev/null
  read -r seconds rss status <<<"$(run_tool "$file")"
  local individuals loci
  read -r individuals loci <<<"$(shape_size big)"
  awk -v t="$seconds" -v b="$bytes" -v rss="$rss" -v scores=$((individuals * loci)) -v status="$status" 'BEGIN {
    printf "  tool %.3f s (%.3f ns/byte), status %s, peak %.1f MiB = %.2f B/score\n", t, t / b * 1e9, status, rss / 1048576, rss / scores }'
  if [ "$status" != 0 ]; then
    failed=1
  else
    check_against_tally "$file" || failed=1
  fi
  if [ "$keep" = no ]; then
    rm -f "$file"
  fi
}

if [ "$smoke" = yes ]; then
  [ "${#shapes[@]}" -eq 0 ] && shapes=(tiny)
  runs=1
fi
[ "$big" = yes ] && runs=1
echo "bandcount benchmark: $(nproc) cores, ${runs} runs per shape, ${populations} populations, ${missing} missing, ${line_end}"
if [ "$big" = yes ]; then
  bench_big
  exit "$failed"
fi
[ "${#shapes[@]}" -eq 0 ] && shapes=(tall square wide)
for shape in "${shapes[@]}"; do
  bench_shape "$shape"
done

if [ "$smoke" = no ] && [ "${#per_byte[@]}" -gt 1 ]; then
  printf '%s\n' "${per_byte[@]}" | awk '
    NR == 1 || $1 < low { low = $1 }
    NR == 1 || $1 > high { high = $1 }
    END {
      spread = high / low
      printf "time per byte, slowest / fastest: %.2f %s\n", spread, spread <= 1.5 ? "ok" : "OVER"
      exit spread > 1.5
    }' || failed=1
fi
exit "$failed"
