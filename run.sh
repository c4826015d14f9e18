#!/usr/bin/env bash
# Builds the Zeltrix viewer and opens it; options are passed on (e.g. -t 4).
# Without a display it renders the picture to a file instead. It builds in
# build-viewer/ (no tests, no benchmarks) what `cmake --install` installs.
source "$(dirname "$0")/scripts/common.sh"

viewer="$ZELTRIX_VIEWER_BUILD/platform/qt/zeltrix"
for argument in "$@"; do
  if [ "$argument" = --help ] || [ "$argument" = --version ]; then
    # A viewer already built answers at once (brought up to date first).
    if [ -x "$viewer" ]; then
      cmake --build "$ZELTRIX_VIEWER_BUILD" --target zeltrix >&2
    else
      zeltrix_build_viewer
    fi
    exec "$viewer" "$argument"
  fi
done

zeltrix_build_viewer
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display (DISPLAY and WAYLAND_DISPLAY are unset): rendering the picture to a file instead."
  # Not zeltrix.png in the build directory: that is the icon the install takes.
  picture="$ZELTRIX_VIEWER_BUILD/picture.png"
  "$ZELTRIX_VIEWER_BUILD/tools/zeltrix-render" "$@" --png "$picture"
  echo "$picture"
  exit 0
fi
exec "$viewer" "$@"
