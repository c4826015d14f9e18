#!/bin/sh
# Times zeltrix-render on a still of 8000 x 6000 (the start-up view), plain
# and with --supersample 2, three runs each, interleaved; prints the medians
# and their ratio. Usage: bench/stills.sh [BUILD_DIR] [more options]
set -eu
build=${1:-build}
[ $# -gt 0 ] && shift
render="$build/tools/zeltrix-render"
[ -x "$render" ] || { echo "no $render; build it first" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Wall seconds of one run, to the millisecond.
seconds() {
    start=$(date +%s%N)
    "$render" -w 8000 -h 6000 "$@" --png "$out/still.png" 2>/dev/null
    end=$(date +%s%N)
    echo $(((end - start) / 1000000)) | awk '{ printf "%.3f\n", $1 / 1000 }'
}

median() { sort -n | sed -n 2p; }

plain=""
samples=""
for run in 1 2 3; do
    plain="$plain$(seconds "$@")
"
    samples="$samples$(seconds --supersample 2 "$@")
"
done
p=$(printf %s "$plain" | median)
s=$(printf %s "$samples" | median)
echo "8000 x 6000:                 $(printf %s "$plain" | tr '\n' ' ')-> median $p s"
echo "8000 x 6000, --supersample 2: $(printf %s "$samples" | tr '\n' ' ')-> median $s s"
awk -v p="$p" -v s="$s" 'BEGIN { printf "ratio (supersampled / plain): %.2f\n", s / p }'
