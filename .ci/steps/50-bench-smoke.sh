# The benchmark tools build and run: the micro-benchmarks once, briefly, and
# bench/run.sh on a tiny shape whose infile must equal the independent tally.
# No speed target is checked here (CI machines vary); bench/run.sh does that.
set -euo pipefail
source .ci/install.sh
install_packages cmake g++ make libgtest-dev libbenchmark-dev
cmake --preset release
cmake --build --preset bench --parallel "$jobs"
build/bench/bandcount_micro_benchmarks --benchmark_min_time=0.01 >/dev/null
data=$(mktemp -d /tmp/bandcount-bench.XXXXXX)
trap 'rm -rf "$data"' EXIT
bench/run.sh --build build --data "$data" --smoke
bench/run.sh --build build --data "$data" --smoke --crlf
