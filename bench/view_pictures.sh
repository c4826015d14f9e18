#!/bin/sh
# Draws the deep benchmark's views with zeltrix-render, as PNGs to look at,
# and prints for each how many different cells it has and how many lie
# inside (a view of one count or all inside shows nothing).
# Usage: bench/view_pictures.sh [BUILD_DIR] [OUT_DIR]
set -eu
build=${1:-build}
out=${2:-deep-views}
render="$build/tools/zeltrix-render"
[ -x "$render" ] || { echo "no $render; build it first" >&2; exit 1; }
views=$(dirname "$0")/views
mkdir -p "$out"

# NAME FILE RADIUS ITERATIONS WIDTH HEIGHT
draw() {
    re=$(sed -n 's/^re //p' "$views/$2")
    im=$(sed -n 's/^im //p' "$views/$2")
    "$render" -f 1 -w "$5" -h "$6" -i "$4" -x "$re" -y "$im" -r "$3" \
        --png "$out/$1.png" --cells "$out/$1.cells"
    od -An -v -t d4 "$out/$1.cells" | tr -s ' ' '\n' | sed '/^$/d' | sort -n | uniq -c |
        awk -v name="$1" '{ n++; if ($2 == 0) inside = $1; total += $1 }
            END { printf "%s: %d different cells, %d of %d inside\n", name, n, inside, total }'
}

draw minibrot64 nucleus64.txt 1e-61 20000 640 360
draw minibrot308 nucleus308.txt 1.2e-300 100000 640 360
draw misiurewicz1000 misiurewicz.txt 1e-1000 10000 640 360
draw misiurewicz3000 misiurewicz.txt 1e-3000 20000 640 360
draw minibrot1024 nucleus1024.txt 1e-1001 100000 640 360
draw minibrot3067 nucleus3067.txt 3.3e-3002 200000 640 360
draw minibrot63 nucleus63.txt 1.2e-60 20000 640 480
for depth in 20:1000 100:1000 300:2000 1000:10000 3000:20000 10000:31000; do
    draw "depth1e-${depth%:*}" misiurewicz.txt "1e-${depth%:*}" "${depth#*:}" 640 480
done
