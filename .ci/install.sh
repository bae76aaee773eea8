# Sourced by the CI steps: install_packages PKG... installs those of the
# Debian packages that are not there yet; jobs is the number of parallel build
# and test jobs (BANDCOUNT_JOBS, or every core); wait_for_step NAME waits for
# a step of another lane, and step_reached tells such steps of a point reached.
jobs=${BANDCOUNT_JOBS:-$(nproc)}

# The lanes run side by side, and apt-get cannot: one install at a time, each
# looking at what is installed only once it holds the lock, and the package
# lists fetched once per CI run.
install_packages() {
  local lock_dir=${BANDCOUNT_CI_STATE:-/tmp}
  (
    flock 9
    local missing=()
    local pkg
    for pkg in "$@"; do
      dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    if [ "${#missing[@]}" -gt 0 ]; then
      export DEBIAN_FRONTEND=noninteractive
      if [ -z "${BANDCOUNT_CI_STATE:-}" ] || [ ! -e "$BANDCOUNT_CI_STATE/apt-lists-fetched" ]; then
        apt-get update -qq
        [ -z "${BANDCOUNT_CI_STATE:-}" ] || touch "$BANDCOUNT_CI_STATE/apt-lists-fetched"
      fi
      apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
  ) 9>"$lock_dir/bandcount-ci-apt.lock"
}

# What a step needs from a step of another lane (.ci/run): it waits until
# that step passed, or with NAME.POINT until that step reached that point
# (step_reached), and fails if the step failed. A step run on its own expects
# the other step to have run before it.
wait_for_step() {
  [ -n "${BANDCOUNT_CI_STATE:-}" ] || return 0
  local name=${1%%.*} until=$1
  [ "$until" != "$name" ] || until=$name.passed
  if [ ! -e "$BANDCOUNT_CI_STATE/$name.queued" ]; then
    echo "this step needs the step $name, which is not in this CI run"
    return 1
  fi
  local start
  start=$(date +%s)
  until [ -e "$BANDCOUNT_CI_STATE/$until" ] || [ -e "$BANDCOUNT_CI_STATE/$name.passed" ]; do
    if [ -e "$BANDCOUNT_CI_STATE/$name.failed" ]; then
      echo "this step needs the step $name, which failed"
      return 1
    fi
    sleep 1
  done
  echo "--- waited $(( $(date +%s) - start )) s for $1"
}

# step_reached NAME.POINT: the step NAME tells the steps that wait for
# NAME.POINT that what they need of it is there.
step_reached() {
  [ -z "${BANDCOUNT_CI_STATE:-}" ] || touch "$BANDCOUNT_CI_STATE/$1"
}
