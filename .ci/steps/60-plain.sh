# The build without the engine (the plain presets, BANDCOUNT_THREADS=OFF): the
# plain path alone, with the whole test suite (unit tests and end-to-end
# cases) on it, and a check that the tool calls no thread or memory advice.
set -euo pipefail
source .ci/install.sh
install_packages cmake g++ make libgtest-dev python3 binutils
cmake --preset plain
cmake --build --preset plain --parallel "$jobs"
ctest --preset plain --parallel "$jobs"
if nm -C --undefined-only build-plain/bandcount | grep -E 'pthread_create|std::thread|madvise|mallopt|sched_getaffinity'; then
  echo "the build without the engine calls the engine's machinery"
  exit 1
fi
