# bandcount.html: built with Emscripten (the "web" preset), then tested in
# Debian's Chromium, headless, driven by puppeteer-core (pinned in
# web/package-lock.json), against the files and console text of the native
# tool, the Linux build's (10-linux.sh's build/); the Linux package made from
# that build must carry the page. The page after a conversion is left as
# build-web/page-test/page-after-conversion.png.
set -euo pipefail
source .ci/install.sh
install_packages cmake make python3 emscripten chromium
# NodeSource's nodejs brings its own npm (and conflicts with Debian's npm
# package): Debian's are installed only where there is none.
command -v node >/dev/null || install_packages nodejs
command -v npm >/dev/null || install_packages npm

cmake --preset web
cmake --build --preset web --parallel "$jobs"
(cd web && npm ci --no-audit --no-fund)

wait_for_step 10-linux.built
tool=$PWD/build/bandcount
[ -x "$tool" ] || { echo "no Linux build at $tool (.ci/steps/10-linux.sh makes it)"; exit 1; }
node web/tests/page_test.mjs --page build-web/bandcount.html --tool "$tool" --out build-web/page-test
# A 10 MB data file through the page: its infile must be the native tool's.
# The times are printed only; speed is no test here (CI machines vary).
node web/tests/page_speed.mjs --page build-web/bandcount.html --tool "$tool" --megabytes 10

# The Linux package carries the page as it was built (build/ takes it from
# build-web/ when it packs). Packing builds what is out of date in build/:
# only once its lane has done with it.
wait_for_step 50-bench-smoke
(cd build && cpack -G TGZ >/dev/null)
package=$(ls build/bandcount-*-Linux.tar.gz)
top=$(basename "$package" .tar.gz)
tar -xzOf "$package" "$top/share/bandcount/bandcount.html" | cmp - build-web/bandcount.html ||
  { echo "$package does not carry build-web/bandcount.html"; exit 1; }
