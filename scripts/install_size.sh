#!/usr/bin/env bash
# What the README's first command installs on a fresh Debian 12 machine, and
# what ./test.sh installs: packages, download and installed size. A fresh
# machine is taken to hold the packages of priority required and important
# and what they depend on; apt-get works out the rest as it would there,
# against a status file of only those packages (needs current lists:
# apt-get update).
source "$(dirname "$0")/common.sh"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
arch="$(dpkg --print-architecture)"

# simulate STATUS PACKAGES...: "name=version" of each package apt-get would install.
simulate() {
  local status="$1"
  shift
  apt-get -s -qq -o Dir::State::status="$status" -o APT::Get::Show-User-Simulation-Note=false \
    install --no-install-recommends "$@" | awk '$1 == "Inst" { gsub(/[()]/, "", $3); print $2 "=" $3 }'
}

# The fresh machine: required and important, with their dependencies.
: >"$work/empty"
apt-cache dumpavail | awk -v arch="$arch" '
  /^Package: / { name = $2 } /^Priority: / { priority = $2 } /^Architecture: / { a = $2 }
  /^$/ { if ((priority == "required" || priority == "important") && (a == arch || a == "all")) print name
         name = priority = a = "" }' | sort -u >"$work/base-names"
if [ ! -s "$work/base-names" ]; then
  echo "the package lists are empty: run apt-get update first" >&2
  exit 1
fi
simulate "$work/empty" $(cat "$work/base-names") >"$work/base"
xargs apt-cache show <"$work/base" |
  awk '/^Package: / { keep = !seen[$2]++ } keep { print }' |
  awk 'BEGIN { RS = ""; ORS = "\n\n" } { print $0 "\nStatus: install ok installed" }' >"$work/status"

# measure LABEL PACKAGES...: one line of figures.
measure() {
  local label="$1"
  shift
  simulate "$work/status" "$@" >"$work/install"
  local count
  count="$(wc -l <"$work/install")"
  if [ "$count" -eq 0 ]; then
    printf '%-24s %5d packages\n' "$label" 0
    return
  fi
  xargs apt-cache show <"$work/install" | awk -v label="$label" -v count="$count" '
    /^Package: / { keep = !seen[$2]++ }
    keep && /^Installed-Size: / { installed += $2 }
    keep && /^Size: / { download += $2 }
    END { printf "%-24s %5d packages, %7.1f MB to download, %7.1f MB installed\n",
                 label, count, download / 1e6, installed * 1024 / 1e6 }'
}

echo "On a fresh Debian 12 ($(wc -l <"$work/base") packages of priority required and important, and their dependencies):"
measure "./run.sh (viewer)" "${ZELTRIX_VIEWER_PACKAGES[@]}"
measure "./test.sh (everything)" "${ZELTRIX_PACKAGES[@]}"
