# ThreadSanitizer (the tsan presets): the unit tests (the engine's threads on
# small inputs, every path forced, a file cut short while it is read) but the
# line kernels' (one thread), and the end-to-end case above 32 MiB: the
# engine's own plan on the machine's CPUs, on a file of more blocks than it
# holds in flight on any number of workers, so that every slot is taken again
# while the workers read and count. Any data race fails the step. The line
# kernels and the loop of runs on a file cut short (e2e_cut_short_*) take
# minutes under ThreadSanitizer: the other builds run them.
set -euo pipefail
source .ci/install.sh
install_packages cmake g++ make libgtest-dev python3 util-linux
cmake --preset tsan
cmake --build --preset tsan --parallel "$jobs"
# On kernels with many bits of address randomness (vm.mmap_rnd_bits above 28)
# a ThreadSanitizer program cannot map its shadow memory and stops at start:
# run everything with address randomness off then.
wrap=()
if ! build-tsan/bandcount --version >/dev/null 2>&1; then
  wrap=(setarch "$(uname -m)" -R)
  "${wrap[@]}" build-tsan/bandcount --version >/dev/null
fi
"${wrap[@]}" ctest --preset tsan --parallel "$jobs"
