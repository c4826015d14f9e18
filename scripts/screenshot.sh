#!/usr/bin/env bash
# Takes the README's screenshot: the viewer on a virtual X display, once its
# picture is complete. Usage: scripts/screenshot.sh [viewer options]
# ZELTRIX_SCREENSHOT names another picture (docs/deep.png), and
# ZELTRIX_SCREENSHOT_WAIT the seconds to give the render (3).
source "$(dirname "$0")/common.sh"

zeltrix_install_missing xvfb xauth imagemagick x11-utils
zeltrix_build --target zeltrix
output="${ZELTRIX_SCREENSHOT:-$ZELTRIX_ROOT/docs/screenshot.png}"
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $viewer $xvfb 2>/dev/null' EXIT
sleep 1
DISPLAY="$display" "$ZELTRIX_BUILD/platform/qt/zeltrix" "$@" &
viewer=$!
sleep "${ZELTRIX_SCREENSHOT_WAIT:-3}"
geometry=$(DISPLAY="$display" xwininfo -name Zeltrix | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width/{w=$2} /Height/{h=$2} END{print w "x" h "+" x "+" y}')
DISPLAY="$display" import -window root -crop "$geometry" +repage "$output"
echo "$output"
