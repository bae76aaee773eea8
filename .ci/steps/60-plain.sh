# The build without the engine (the plain presets, BANDCOUNT_THREADS=OFF): the
# plain path alone, its unit tests, and a check that the tool calls no thread
# or memory advice. The end-to-end cases run on the release build (the engine
# hands each file it does not read itself to this same plain path).
set -euo pipefail
source .ci/install.sh
install_packages cmake g++ make libgtest-dev python3 binutils
cmake --preset plain
cmake --build --preset plain --parallel "$jobs"
ctest --preset plain --parallel "$jobs" --exclude-regex '^e2e_'
if nm -C --undefined-only build-plain/bandcount | grep -E 'pthread_create|std::thread|madvise|mallopt|sched_getaffinity'; then
  echo "the build without the engine calls the engine's machinery"
  exit 1
fi
