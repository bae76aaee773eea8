# ThreadSanitizer: the unit tests (the engine's threads on small inputs, every
# path forced) and the end-to-end case above 32 MiB (the engine's own plan,
# huge pages where the kernel has them). Any data race fails the step.
set -euo pipefail
source .ci/install.sh
install_packages cmake g++ make libgtest-dev python3 util-linux
jobs=${BANDCOUNT_JOBS:-$(nproc)}
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
cmake -S . -B build-tsan -DBANDCOUNT_TSAN=ON -DBANDCOUNT_WERROR=ON -DBANDCOUNT_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-tsan --parallel "$jobs" --target bandcount bandcount_unit_tests
# On kernels with many bits of address randomness (vm.mmap_rnd_bits above 28)
# a ThreadSanitizer program cannot map its shadow memory and stops at start:
# run everything with address randomness off then.
wrap=()
if ! build-tsan/bandcount --version >/dev/null 2>&1; then
  wrap=(setarch "$(uname -m)" -R)
  "${wrap[@]}" build-tsan/bandcount --version >/dev/null
fi
"${wrap[@]}" ctest --test-dir build-tsan --output-on-failure --parallel "$jobs" --exclude-regex '^(e2e|FirstUse)'
"${wrap[@]}" python3 tests/e2e/run_e2e.py --tool build-tsan/bandcount -k large/above-32-mib
