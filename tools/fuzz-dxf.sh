#!/usr/bin/env bash
# Fuzzes the DXF library (tokeniser, strict and recover read, accessors,
# block expansion, writer) for a bounded time on the test drawings.
# Usage: tools/fuzz-dxf.sh [seconds]   (default 60; FUZZ_SECONDS also works)
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/fuzz-common.sh
FUZZ_NAME=dxf
FUZZ_SOURCES=(src/io/dxf/*.cpp src/io/platform/atomic_file.cpp src/core/geometry/convex_hull.cpp
              src/core/text/text_codecs.cpp tests/fuzz/dxf_fuzz.cpp)
FUZZ_LIBS=(-licuuc -licudata)
FUZZ_ARGS=(-dict=tools/dxf.dict)
seed() { cp tests/data/dxf/* "$1/"; }
FUZZ_SEED=seed
fuzz_run "${1:-${FUZZ_SECONDS:-60}}"
