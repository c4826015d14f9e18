#!/usr/bin/env bash
# Builds everything and runs every test.
source "$(dirname "$0")/scripts/common.sh"

zeltrix_build
cd "$ZELTRIX_BUILD"
ctest --output-on-failure -j "$(nproc)" --timeout 600
