#!/usr/bin/env bash
# Builds Zeltrix and renders a picture; options are passed on (e.g. -t 4).
source "$(dirname "$0")/scripts/common.sh"

zeltrix_build --target zeltrix-render
picture="$ZELTRIX_BUILD/zeltrix.png"
"$ZELTRIX_BUILD/tools/zeltrix-render" "$@" --png "$picture"
echo "$picture"
