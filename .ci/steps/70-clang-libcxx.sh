# clang with its own C++ library (libc++), warnings as errors, and the
# engine's line kernels a byte at a time, as processors other than x86-64 get
# them (the clang-libcxx presets): the tool, the unit tests (GoogleTest built
# from Debian's sources against libc++: the installed one is built against
# libstdc++) and the end-to-end cases but those under an address-space limit,
# which are tuned to the memory the tool takes with libstdc++ (libc++'s
# strings, for one, are smaller).
set -euo pipefail
source .ci/install.sh
install_packages cmake make clang libc++-dev libc++abi-dev googletest python3 binutils
cmake --preset clang-libcxx
cmake --build --preset clang-libcxx --parallel "$jobs"
# The tool is really linked against libc++, not libstdc++. (The listings are
# taken whole first: grep -q ends at the first match, and the command writing
# into the pipe would then fail, which pipefail reports.)
libraries=$(ldd build-clang-libcxx/bandcount)
grep -q 'libc++\.so' <<<"$libraries" || { echo "bandcount is not linked against libc++"; exit 1; }
if grep -q 'libstdc++' <<<"$libraries"; then
  echo "bandcount is linked against libstdc++ too"
  exit 1
fi
# The scalar kernels alone are built in.
symbols=$(nm -C build-clang-libcxx/tests/bandcount_unit_tests)
if grep -q 'simd_kernels::' <<<"$symbols"; then
  echo "the build with the scalar kernels holds SIMD kernels"
  exit 1
fi
ctest --preset clang-libcxx --parallel "$jobs"
