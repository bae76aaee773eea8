# The Linux build and the whole test suite: the release preset (warnings as
# errors) configures build/, then the README's test command builds and tests
# it, as a user would (the command is taken as README.md gives it). The build
# is made with the lane's jobs first: the README's build takes every core.
set -euo pipefail
source .ci/install.sh
install_packages cmake g++ make libgtest-dev python3
cmake --preset release
cmake --build --preset release --parallel "$jobs"
# The page's step tests the page against this tool while the tests run.
step_reached 10-linux.built
readme_command='cmake -S . -B build && cmake --build build --parallel && ctest --test-dir build --parallel "$(nproc)" --output-on-failure'
grep -qxF "$readme_command" README.md || { echo "README.md does not give the test command CI runs"; exit 1; }
eval "$readme_command"
