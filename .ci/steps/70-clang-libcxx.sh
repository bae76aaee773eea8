# clang with its own C++ library (libc++), warnings as errors: the tool, the
# unit tests (GoogleTest built from Debian's sources against libc++: the
# installed one is built against libstdc++) and the end-to-end cases but
# those under an address-space limit.
set -euo pipefail
source .ci/install.sh
install_packages cmake make clang libc++-dev libc++abi-dev googletest python3
jobs=${BANDCOUNT_JOBS:-$(nproc)}
CC=clang CXX=clang++ cmake -S . -B build-libcxx -DBANDCOUNT_WERROR=ON -DBANDCOUNT_BENCH=OFF \
  -DCMAKE_CXX_FLAGS=-stdlib=libc++ -DCMAKE_EXE_LINKER_FLAGS=-stdlib=libc++ \
  -DBANDCOUNT_GTEST_SOURCE=/usr/src/googletest
cmake --build build-libcxx --parallel "$jobs"
# The tool is really linked against libc++, not libstdc++.
ldd build-libcxx/bandcount | grep -q 'libc++\.so' || { echo "bandcount is not linked against libc++"; exit 1; }
if ldd build-libcxx/bandcount | grep -q 'libstdc++'; then
  echo "bandcount is linked against libstdc++ too"
  exit 1
fi
ctest --test-dir build-libcxx --output-on-failure --parallel "$jobs" --exclude-regex '^e2e$'
# The cases under an address-space limit are tuned to the memory the tool takes
# with libstdc++ (libc++'s strings, for one, are smaller): skipped here.
python3 tests/e2e/run_e2e.py --tool build-libcxx/bandcount --no-address-limits
