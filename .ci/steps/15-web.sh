# bandcount.html: built with Emscripten (the "web" preset), then tested in
# Debian's Chromium, headless, driven by puppeteer-core (pinned in
# web/package-lock.json), against the files and console text of the native
# tool; the Linux package must carry the page. Runs before the steps that
# pack (20-windows.sh checks that its zip carries the page too). The page
# after a conversion is left as build-web/page-test/page-after-conversion.png.
set -euo pipefail
source .ci/install.sh
install_packages cmake make g++ python3 emscripten chromium
# NodeSource's nodejs brings its own npm (and conflicts with Debian's npm
# package): Debian's are installed only where there is none.
command -v node >/dev/null || install_packages nodejs
command -v npm >/dev/null || install_packages npm

cmake --preset web
cmake --build --preset web --parallel "$jobs"
cmake -S . -B build-web-tool -DBANDCOUNT_WERROR=ON -DBANDCOUNT_TESTS=OFF -DBANDCOUNT_BENCH=OFF \
  -DBANDCOUNT_PAGE="$PWD/build-web/bandcount.html"
cmake --build build-web-tool --parallel "$jobs" --target bandcount

(cd web && npm ci --no-audit --no-fund)
node web/tests/page_test.mjs --page build-web/bandcount.html --tool build-web-tool/bandcount --out build-web/page-test
# A 10 MB data file through the page: its infile must be the native tool's.
# The times are printed only; speed is no test here (CI machines vary).
node web/tests/page_speed.mjs --page build-web/bandcount.html --tool build-web-tool/bandcount --megabytes 10

# The Linux package carries the page as it was built.
(cd build-web-tool && cpack -G TGZ >/dev/null)
package=$(ls build-web-tool/bandcount-*-Linux.tar.gz)
top=$(basename "$package" .tar.gz)
tar -xzOf "$package" "$top/share/bandcount/bandcount.html" | cmp - build-web/bandcount.html ||
  { echo "$package does not carry build-web/bandcount.html"; exit 1; }
