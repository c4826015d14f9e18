#!/usr/bin/env bash
# usage: wine_end_to_end.sh WIN32_END_TO_END.exe ZELTRIX.exe HOST_ZELTRIX_RENDER WORKDIR
# Runs the Windows viewer under Wine on a virtual display and compares its
# finished picture with the headless renderer's, pixel for pixel: first the
# back-end checked from inside, then zeltrix.exe itself as a user sees it,
# closed with Alt+F4.
set -euo pipefail
exe="$1"
viewer="$2"
render="$3"
work="$4"
# A Wine prefix of this test's own (tests/CMakeLists.txt names it): its
# server is started here with the virtual display and stopped here, and no
# other server is touched.
: "${WINEPREFIX:?must name a Wine prefix for this test alone}"
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
rm -rf "$work"
mkdir -p "$work"
# Xvfb picks a free display and writes its number to descriptor 3 once it
# takes connections.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
stop() {
  wineserver -k 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
}
trap stop EXIT
for _ in $(seq 100); do
  [ -s "$work/display" ] || ! kill -0 "$xvfb" 2>/dev/null && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$(cat "$work/display")"
# A server of this prefix left by a run cut short would give this run's
# windows a desktop without the display.
wineserver -k 2>/dev/null || true
timeout 30 wineserver -w 2>/dev/null || true
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  timeout 120 wineboot --init >/dev/null 2>&1 || { echo "the Wine prefix $WINEPREFIX could not be made"; exit 1; }
fi
code=0
timeout 60 wine "$exe" "$work/report.txt" "$work/picture.bmp" || code=$?
tr -d '\r' < "$work/report.txt" > "$work/report"  # Windows line ends
cat "$work/report"
[ "$code" -eq 0 ] || { echo "exit code $code"; exit 1; }
for line in "title Zeltrix" "client 640 480" "coordinates 1 1" "label Iterationen: 256" "formula 40000 40000 8" \
  "enter 9" "menu &Datei" "shortcut Ctrl+C" "file item 40062 1" "file item 40070 1" "file item 40063 1" "file item 40064 1" \
  "accelerator S ctrl 40062" "accelerator S ctrl shift 40063" "accelerator O ctrl 40064" "accelerator C ctrl 40065" "accelerator V ctrl 40068" "accelerator Q ctrl 40066" \
  "clipboard zeltrix-render -w 640 -h 480 -t 9 -e 0 -sx 0 -sy 0 -x 0 -y 0 -r 1.5 -i 256 -b 4 -p 1 -c 0 -m 1 -a 8 --formula 'z^2' --png zeltrix.png" \
  "pasted 0.5 0.25 0.125" "key I 1024" "key Shift+I 512" "view 1 0 0.1875" "pick title 1" "exit 0"; do
  grep -qx "$line" "$work/report" || { echo "missing: $line"; exit 1; }
done
"$render" --png "$work/render.png"
differing=$(compare -metric AE "$work/picture.bmp" "$work/render.png" null: 2>&1 || true)
echo "pixels differing from zeltrix-render: $differing"
[ "$differing" = "0" ]

# zeltrix.exe itself: its window's bottom 640 x 480 pixels are the client area
# below the menu bar.
wine "$viewer" &
pid=$!
window=$(timeout 60 xdotool search --sync --name '^Zeltrix$' | head -1)
sleep 3  # the picture takes well under a second
size=$(xwininfo -id "$window" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w " " h}')
read -r width height <<<"$size"
import -window "$window" -crop "640x480+0+$((height - 480))" +repage "$work/window.png"
differing=$(compare -metric AE "$work/window.png" "$work/render.png" null: 2>&1 || true)
echo "zeltrix.exe: window ${width} x ${height}, pixels differing from zeltrix-render: $differing"
# A menu opened with Alt+D and closed with Esc gives the keys back at once:
# the next Esc reaches the picture and ends the seed pick that Alt+F, Down,
# Down, Enter ("Julia^2") armed.
title_becomes() {
  local i
  for i in $(seq 100); do
    [ "$(xdotool getwindowname "$window")" = "$1" ] && return 0
    sleep 0.1
  done
  echo "title: $(xdotool getwindowname "$window"), expected: $1"
  return 1
}
timeout 30 xdotool windowfocus --sync "$window"
for key in alt+f Down Down Return; do xdotool key "$key"; sleep 0.3; done
title_becomes "Zeltrix – Punkt für die Julia-Konstante wählen"
for key in alt+d Escape Escape; do xdotool key "$key"; sleep 0.5; done
title_becomes "Zeltrix"
echo "zeltrix.exe: after Alt+D and Esc the next Esc ended the seed pick"
timeout 30 xdotool windowfocus --sync "$window" key alt+F4 || true
code=0
if timeout 30 tail --pid="$pid" -f /dev/null; then
  wait "$pid" || code=$?
else
  code=124  # still open: the trap's wineserver -k ends it
fi
echo "zeltrix.exe exit code: $code"
[ "$width" = 640 ] && [ "$differing" = "0" ] && [ "$code" = 0 ]
