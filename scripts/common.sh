# Shared by run.sh and test.sh: install what is missing, configure, build.
# The package lists are here and nowhere else.

set -euo pipefail

ZELTRIX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZELTRIX_BUILD="${ZELTRIX_BUILD:-$ZELTRIX_ROOT/build}"

# Debian 12 packages, a group to a line: what run.sh needs for the viewer,
# the renderer and the icon (everything `cmake --install` installs), and what
# test.sh needs on top for the tests, the benchmarks, the sanitizer and fuzz
# builds and the Windows program.
ZELTRIX_VIEWER_PACKAGES=(
  g++ cmake ninja-build pkg-config
  libpng-dev libboost-dev  # PNG files; exact deep centres (header-only)
  libgmp-dev  # the reference orbits of deep views (the Windows build keeps Boost's cpp_int)
  zlib1g-dev  # the viewers' saved pictures: compression and checksums
  qt6-base-dev qt6-translations-l10n fonts-dejavu-core  # the Linux viewer, its dialogs in German
  ffmpeg  # zoom movies: the viewer's and zeltrix-movie's H.264 video
)
ZELTRIX_TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev
  libmpfr-dev  # the independent per-pixel reference of the deep views
  locales
  clang libclang-rt-dev  # the fuzz targets: clang and its libFuzzer runtime
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64  # the Windows program (zlib linked in), and its tests under Wine
  xvfb xauth xdotool x11-utils imagemagick  # a virtual display for its end-to-end run
  slurm-wlm munge  # a one-node Slurm cluster of the tests' own, for a movie's job array
)
ZELTRIX_PACKAGES=("${ZELTRIX_VIEWER_PACKAGES[@]}" "${ZELTRIX_TEST_PACKAGES[@]}")

zeltrix_install_missing() {
  local missing=()
  local package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  # ZELTRIX_INSTALL=0 (the tests that run these scripts): never apt-get.
  if [ "${ZELTRIX_INSTALL:-1}" = 0 ]; then
    echo "Missing packages (${missing[*]}), and ZELTRIX_INSTALL=0." >&2
    return 1
  fi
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

# zeltrix_configure DIR [cmake options...]: configures DIR; the output goes
# to DIR/configure.log and is shown when configuring fails.
zeltrix_configure() {
  local dir="$1"
  shift
  mkdir -p "$dir"
  if ! cmake -S "$ZELTRIX_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$dir/configure.log" 2>&1; then
    echo "configuring $dir failed:" >&2
    cat "$dir/configure.log" >&2
    return 1
  fi
}

# run.sh's build: the viewer, the renderer and the icon, without the tests
# and the benchmarks (so without GoogleTest and Google Benchmark), in a
# directory of its own so that it and test.sh's build never reconfigure each
# other.
ZELTRIX_VIEWER_BUILD="${ZELTRIX_VIEWER_BUILD:-$ZELTRIX_ROOT/build-viewer}"
ZELTRIX_VIEWER_TARGETS=(zeltrix zeltrix-render zeltrix-movie icon)
zeltrix_build_viewer() {
  zeltrix_install_missing "${ZELTRIX_VIEWER_PACKAGES[@]}" || return 1
  zeltrix_configure "$ZELTRIX_VIEWER_BUILD" -DZELTRIX_TESTS=OFF -DZELTRIX_BENCH=OFF || return 1
  cmake --build "$ZELTRIX_VIEWER_BUILD" --target "${ZELTRIX_VIEWER_TARGETS[@]}" >&2 || return 1
}

zeltrix_build() {
  zeltrix_install_missing "${ZELTRIX_PACKAGES[@]}" || return 1
  zeltrix_configure "$ZELTRIX_BUILD" || return 1
  cmake --build "$ZELTRIX_BUILD" "$@" >&2 || return 1
}

# zeltrix_build_in DIR [cmake options...]: configures and builds one more
# configuration (the sanitizer and fuzz builds) in a directory of its own.
zeltrix_build_in() {
  local dir="$1"
  shift
  zeltrix_install_missing "${ZELTRIX_PACKAGES[@]}" || return 1
  zeltrix_configure "$dir" "$@" || return 1
  cmake --build "$dir" >&2 || return 1
}

# The sanitizers stop at their first report; ASan also looks for leaks.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:check_initialization_order=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
