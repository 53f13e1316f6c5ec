#!/usr/bin/env bash
# Fuzzes the JWW reader (parser, conversion into a DXF document with blocks
# kept and exploded, statistics, the written DXF) for a bounded time on the
# test drawings.
# Usage: tools/fuzz-jww.sh [seconds]   (default 45; FUZZ_SECONDS also works)
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/fuzz-common.sh
FUZZ_NAME=jww
FUZZ_SOURCES=(src/io/jww/*.cpp src/io/dxf/*.cpp src/io/reader/drawing_kind.cpp src/io/reader/drawing_file_check.cpp
              src/io/platform/atomic_file.cpp src/core/geometry/convex_hull.cpp src/core/text/*.cpp
              src/core/format/number_format.cpp tests/fuzz/jww_fuzz.cpp)
FUZZ_LIBS=(-licuuc -licui18n -licudata)
FUZZ_ARGS=()
FUZZ_MAX_LEN=262144
seed() { find tests/data/jww -name '*.jww' -exec cp {} "$1/" \; ; }
FUZZ_SEED=seed
fuzz_run "${1:-${FUZZ_SECONDS:-45}}"
