# The whole test suite (unit tests and end-to-end cases) once more, built with
# AddressSanitizer and UndefinedBehaviorSanitizer: any report ends the process
# that made it with a failure, so the test fails. The end-to-end driver skips
# its ulimit -v cases itself (a sanitizer build cannot start under that limit).
set -euo pipefail
source .ci/install.sh
install_packages cmake g++ make libgtest-dev python3
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=print_stacktrace=1
cmake -S . -B build-asan -DBANDCOUNT_WERROR=ON -DBANDCOUNT_SANITIZE=ON -DBANDCOUNT_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-asan --parallel
ctest --test-dir build-asan --output-on-failure --parallel "$(nproc)"
