# Sourced by the CI steps: install_packages PKG... installs those of the
# Debian packages that are not there yet; jobs is the number of parallel build
# and test jobs (BANDCOUNT_JOBS, or every core).
jobs=${BANDCOUNT_JOBS:-$(nproc)}

install_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}
