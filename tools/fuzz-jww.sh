#!/usr/bin/env bash
# Builds the JWW reader's libFuzzer target (parser, conversion into a DXF
# document, statistics, writing) with clang and the sanitizers and runs it
# for a bounded time on the test drawings; fails on a crash, a hang or a
# report.
# Usage: tools/fuzz-jww.sh [seconds]   (default 45; FUZZ_SECONDS also works)
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/fuzz-lib.sh
SECONDS_TO_RUN="${1:-${FUZZ_SECONDS:-45}}"
fuzz_build jww_fuzz "" "-licuuc -licui18n -licudata" src/io/jww/*.cpp src/io/dxf/*.cpp \
  src/io/reader/drawing_kind.cpp src/io/reader/drawing_file_check.cpp src/io/platform/atomic_file.cpp \
  src/core/geometry/convex_hull.cpp \
  src/core/text/*.cpp src/core/format/number_format.cpp tests/fuzz/jww_fuzz.cpp
fuzz_run jww_fuzz "$SECONDS_TO_RUN" tests/data/jww -- -max_len=262144
