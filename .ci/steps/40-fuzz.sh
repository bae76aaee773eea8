# The libFuzzer targets for the data file reader and for the whole run, both
# at once: each replays its seed corpus, then fuzzes from it for a few
# seconds; any crash, sanitizer report, hang (10 s per input) or broken
# expectation fails the step. The long run is in fuzz/README.md. The build is
# the fuzz presets' (clang; libclang-rt-dev holds libFuzzer for Debian's clang).
set -euo pipefail
source .ci/install.sh
install_packages cmake make clang libclang-rt-dev
cmake --preset fuzz
cmake --build --preset fuzz --parallel "$jobs"
scratch=$(mktemp -d /tmp/bandcount-fuzz.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
seconds=${BANDCOUNT_FUZZ_SECONDS:-5}
# The reader also starts from the reader's test fixtures.
seeds_reader="fuzz/corpus/reader tests/fixtures/reader"
seeds_run="fuzz/corpus/run"
targets=(reader run)
pids=()
for target in "${targets[@]}"; do
  seeds="seeds_$target"
  mkdir -p "$scratch/$target/corpus"
  # New inputs go to the scratch corpus; the seed corpus stays as it is.
  build-fuzz/fuzz/bandcount_fuzz_$target -max_total_time="$seconds" -max_len=4096 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -dict=fuzz/bandcount.dict \
    -artifact_prefix="$scratch/$target/" "$scratch/$target/corpus" ${!seeds} \
    >"$scratch/$target/log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  echo "--- fuzz_$target"
  if wait "${pids[$i]}"; then
    # INITED: every seed was run before the fuzzing went on.
    grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)' "$scratch/$target/log"
    continue
  fi
  failed=1
  tail -n 60 "$scratch/$target/log"
  for artifact in "$scratch/$target"/crash-* "$scratch/$target"/timeout-* "$scratch/$target"/oom-*; do
    [ -e "$artifact" ] && { echo "input $artifact:"; od -c "$artifact" | head -n 40; }
  done
done
exit "$failed"
