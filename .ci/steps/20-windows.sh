# The Windows build: bandcount.exe cross-built with mingw-w64, its unit and
# end-to-end tests run under wine (of the engine's runs against the plain
# ones, the forced paths that read whole blocks: the others take long under
# wine, and the Linux builds run them all), the example converted by the .exe
# and by the Linux build (10-linux.sh's) and compared, and the zip made, with
# the page that 15-web.sh builds.
set -euo pipefail
source .ci/install.sh
install_packages cmake make g++ googletest python3 g++-mingw-w64-x86-64-posix wine64 wine

phase_start=$(date +%s.%N)
phase_done() {  # phase_done NAME: how long the phase since the last call took
  local now
  now=$(date +%s.%N)
  awk -v name="$1" -v a="$phase_start" -v b="$now" 'BEGIN { printf "--- %s: %.1f s\n", name, b - a }'
  phase_start=$now
}

# One wine prefix of our own and one persistent wineserver, so that each .exe
# run costs hundredths of a second. Wine's background processes inherit the
# standard streams of whatever starts them and would hold the pipes of cmake,
# ctest or CI open: start them on /dev/null, and end them all on exit.
scratch=$(mktemp -d /tmp/bandcount-windows.XXXXXX)
export WINEPREFIX="$scratch/wineprefix" WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
wineserver -p </dev/null >/dev/null 2>&1
wineboot -i </dev/null >/dev/null 2>&1
phase_done "wine prefix"

cmake --preset windows
cmake --build --preset windows --parallel "$jobs"
phase_done "cross build"

# Now and then wine ends a program with status 1 before it prints anything,
# so a failure is tried once more, never twice: ctest lists the unit tests
# under wine before it runs any (the cross build cannot list them when it
# builds), and a listing that failed is made once more here; the test preset
# runs a failed test once more. A real fault fails both times.
if ! ctest --preset windows --show-only >/dev/null; then
  echo "--- listing the unit tests under wine failed: once more"
  ctest --preset windows --show-only >/dev/null
fi
# Of the engine's forced paths, those that read whole blocks (the test of a
# path is named after it): under wine every read is a round trip to the
# wineserver, so that a path reading in pieces of a few bytes takes minutes.
engine_runs='^EveryPath/'
wine_paths=$(ctest --preset windows --show-only --tests-regex "$engine_runs" |
  sed -n 's/^ *Test *#[0-9]*: //p' | { grep -v '_in_pieces_of_[0-9]*_bytes' || true; } | sed 's/[.]/[.]/g' | paste -sd '|')
[ -n "$wine_paths" ] || { echo "no test of an engine path found"; exit 1; }
ctest --preset windows --parallel "$jobs" --exclude-regex "$engine_runs"
ctest --preset windows --parallel "$jobs" --tests-regex "^($wine_paths)\$"
phase_done "tests under wine"

# The example's "infile" from the .exe must be the Linux one with CR LF line breaks.
wait_for_step 10-linux
linux=$PWD/build/bandcount
[ -x "$linux" ] || { echo "no Linux build at $linux (.ci/steps/10-linux.sh makes it)"; exit 1; }
exe=$PWD/build-win/bandcount.exe
mkdir "$scratch/run-linux" "$scratch/run-windows"
cp examples/example.txt "$scratch/run-linux/"
cp examples/example.txt "$scratch/run-windows/"
(cd "$scratch/run-linux" && printf 'y\ny\n' | "$linux" example.txt >/dev/null)
(cd "$scratch/run-windows" && printf 'y\ny\n' | wine "$exe" example.txt >/dev/null)
sed 's/$/\r/' "$scratch/run-linux/infile" > "$scratch/expected"
cmp "$scratch/expected" "$scratch/run-windows/infile" ||
  { echo "the .exe's infile is not the Linux one with CR LF line breaks"; exit 1; }
phase_done "example against the Linux build"

wait_for_step 15-web
cpack --preset windows
# The zip's expected infile must be the very file the .exe writes (fc /b equal).
python3 - build-win/bandcount-*-win64.zip "$scratch/run-windows/infile" <<'EOF'
import sys, zipfile
archive = zipfile.ZipFile(sys.argv[1])
names = set(archive.namelist())
top = sys.argv[1].rsplit("/", 1)[-1][:-len(".zip")]
# bandcount.html is built by 15-web.sh, before this step.
wanted = {f"{top}/bandcount.exe", f"{top}/README.md", f"{top}/examples/example.txt",
          f"{top}/examples/example.infile", f"{top}/bandcount.html"}
missing = sorted(wanted - names)
if missing:
    sys.exit(f"{sys.argv[1]} lacks {', '.join(missing)}")
with open(sys.argv[2], "rb") as written:
    if archive.read(f"{top}/examples/example.infile") != written.read():
        sys.exit(f"{sys.argv[1]}: examples/example.infile is not the infile bandcount.exe writes")
print(f"{sys.argv[1]}: {len(names)} entries")
EOF
phase_done "zip"
