# The Linux build and the whole test suite: the release preset (warnings as
# errors) configures build/, then the README's test command builds and tests
# it, as a user would.
set -euo pipefail
source .ci/install.sh
install_packages cmake g++ make libgtest-dev python3
cmake --preset release
cmake -S . -B build && cmake --build build --parallel && ctest --test-dir build --output-on-failure
