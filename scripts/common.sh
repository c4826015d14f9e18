# Shared by run.sh and test.sh: install what is missing, configure, build.

set -euo pipefail

ZELTRIX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZELTRIX_BUILD="${ZELTRIX_BUILD:-$ZELTRIX_ROOT/build}"

# Debian 12 packages the build and the tests need.
ZELTRIX_PACKAGES=(
  g++ cmake ninja-build pkg-config
  libpng-dev libgtest-dev libgmock-dev libbenchmark-dev
  locales
)

zeltrix_install_missing() {
  local missing=()
  local package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}" >&2
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "Missing packages (${missing[*]}), and not root: install them or run as root." >&2
      return 1
    fi
    sudo=(sudo)
  fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

zeltrix_build() {
  zeltrix_install_missing "${ZELTRIX_PACKAGES[@]}"
  cmake -S "$ZELTRIX_ROOT" -B "$ZELTRIX_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$ZELTRIX_BUILD" "$@" >&2
}
