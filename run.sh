#!/usr/bin/env bash
# Builds Zeltrix and opens the viewer; options are passed on (e.g. -t 4).
# Without a display it renders the picture to a file instead.
source "$(dirname "$0")/scripts/common.sh"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display (DISPLAY and WAYLAND_DISPLAY are unset): rendering the picture to a file instead."
  zeltrix_build --target zeltrix-render
  picture="$ZELTRIX_BUILD/zeltrix.png"
  "$ZELTRIX_BUILD/tools/zeltrix-render" "$@" --png "$picture"
  echo "$picture"
  exit 0
fi
zeltrix_build --target zeltrix
exec "$ZELTRIX_BUILD/platform/qt/zeltrix" "$@"
