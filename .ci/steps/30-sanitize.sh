# The whole test suite (unit tests and end-to-end cases) once more, built with
# AddressSanitizer and UndefinedBehaviorSanitizer (the sanitize presets; their
# options are in the test preset): any report ends the process that made it
# with a failure, so the test fails. The end-to-end driver skips its ulimit -v
# cases itself (a sanitizer build cannot start under that limit).
set -euo pipefail
source .ci/install.sh
install_packages cmake g++ make libgtest-dev python3
cmake --preset sanitize
cmake --build --preset sanitize --parallel "$jobs"
ctest --preset sanitize --parallel "$jobs"
