# The engine's line kernels a byte at a time (the scalar-kernels presets,
# BANDCOUNT_SCALAR_KERNELS=ON), as processors other than x86-64 get them, with
# the whole test suite on them, and a check that no SIMD kernel is built in.
set -euo pipefail
source .ci/install.sh
install_packages cmake g++ make libgtest-dev python3 binutils
cmake --preset scalar-kernels
cmake --build --preset scalar-kernels --parallel "$jobs"
ctest --preset scalar-kernels --parallel "$jobs"
if nm -C build-scalar-kernels/tests/bandcount_unit_tests | grep -q 'simd_kernels::'; then
  echo "the build with the scalar kernels holds SIMD kernels"
  exit 1
fi
