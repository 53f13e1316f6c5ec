#!/usr/bin/env bash
# Builds the DXF library's libFuzzer target with clang (address and
# undefined-behaviour sanitizers) and runs it for a bounded time on the
# test drawings as seed corpus; fails on a crash, a hang or a report.
# Usage: tools/fuzz-dxf.sh [seconds]   (default 60; FUZZ_SECONDS also works)
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/fuzz-lib.sh
SECONDS_TO_RUN="${1:-${FUZZ_SECONDS:-60}}"
fuzz_build dxf_fuzz "" "-licuuc -licudata" src/io/dxf/*.cpp src/io/platform/atomic_file.cpp src/core/geometry/convex_hull.cpp \
  src/core/text/text_codecs.cpp tests/fuzz/dxf_fuzz.cpp
fuzz_run dxf_fuzz "$SECONDS_TO_RUN" tests/data/dxf -- -dict=tools/dxf.dict -max_len=65536
