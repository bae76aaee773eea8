# The Linux build and the whole test suite, by the README's test command with
# compiler warnings as errors.
set -euo pipefail
source .ci/install.sh
install_packages cmake g++ make libgtest-dev python3
cmake -S . -B build -DBANDCOUNT_WERROR=ON && cmake --build build --parallel && ctest --test-dir build --output-on-failure
