#!/usr/bin/env bash
# usage: wine_end_to_end.sh WIN32_END_TO_END.exe HOST_ZELTRIX_RENDER WORKDIR
# Runs the Windows viewer under Wine on a virtual display and compares its
# finished picture with the headless renderer's, pixel for pixel.
set -euo pipefail
exe="$1"
render="$2"
work="$3"
rm -rf "$work"
mkdir -p "$work"
display=":$((200 + RANDOM % 500))"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
sleep 1
export DISPLAY="$display"
export WINEDEBUG=-all
code=0
timeout 120 wine "$exe" "$work/report.txt" "$work/picture.bmp" || code=$?
tr -d '\r' < "$work/report.txt" > "$work/report"  # Windows line ends
cat "$work/report"
[ "$code" -eq 0 ] || { echo "exit code $code"; exit 1; }
for line in "title Zeltrix" "client 640 480" "coordinates 1 1" "label Iterationen: 256" "exit 0"; do
  grep -qx "$line" "$work/report" || { echo "missing: $line"; exit 1; }
done
"$render" --png "$work/render.png"
differing=$(compare -metric AE "$work/picture.bmp" "$work/render.png" null: 2>&1 || true)
echo "pixels differing from zeltrix-render: $differing"
[ "$differing" = "0" ]
