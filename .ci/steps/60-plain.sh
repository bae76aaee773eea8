# The build without the engine (BANDCOUNT_THREADS=OFF): the plain path alone,
# with the whole test suite (unit tests and end-to-end cases) on it, and a
# check that the tool calls no thread or memory advice at all.
set -euo pipefail
source .ci/install.sh
install_packages cmake g++ make libgtest-dev python3 binutils
jobs=${BANDCOUNT_JOBS:-$(nproc)}
cmake -S . -B build-plain -DBANDCOUNT_THREADS=OFF -DBANDCOUNT_WERROR=ON -DBANDCOUNT_BENCH=OFF
cmake --build build-plain --parallel "$jobs"
ctest --test-dir build-plain --output-on-failure --parallel "$jobs"
if nm -C --undefined-only build-plain/bandcount | grep -E 'pthread_create|std::thread|madvise|mallopt|sched_getaffinity'; then
  echo "the build without the engine calls the engine's machinery"
  exit 1
fi
