#!/usr/bin/env bash
# Builds a libFuzzer target of the whole DXF load road (the reader's load
# with its repair ladder, entity conversion, block expansion and the
# composition of closed regions) with clang and the sanitizers and runs it
# for a bounded time on the test drawings; fails on a crash, a hang or a
# report.
# Usage: tools/fuzz-load.sh [seconds]   (default 45; FUZZ_SECONDS also works)
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/fuzz-lib.sh
SECONDS_TO_RUN="${1:-${FUZZ_SECONDS:-45}}"
QT_FLAGS="$(pkg-config --cflags Qt6Core) -fPIC"
LIBS="$(pkg-config --libs Qt6Core) -lgeos_c -licuuc -licui18n -licudata"
# The core without its process services (crash dumps need GCC's libbacktrace).
mapfile -t CORE < <(find src/core -name '*.cpp' ! -path 'src/core/platform/*' | sort)
fuzz_build load_fuzz "$QT_FLAGS" "$LIBS" "${CORE[@]}" src/io/dxf/*.cpp \
  src/io/reader/dxf_load.cpp src/io/reader/dxf_repair_reads.cpp src/io/reader/dxf_entity_conversion.cpp \
  src/io/reader/dxf_block_expansion.cpp src/io/reader/ladder_bytes.cpp src/io/reader/drawing_file_check.cpp \
  src/io/geometry/geometry_engine.cpp src/io/platform/settings_store.cpp src/io/platform/atomic_file.cpp \
  tests/fuzz/load_fuzz.cpp
# Settings and temporary files of the run stay in a folder of its own.
WORK="$(mktemp -d "${TMPDIR:-/tmp}/korvane_load_fuzz.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
export XDG_CONFIG_HOME="$WORK" TMPDIR="$WORK"
fuzz_run load_fuzz "$SECONDS_TO_RUN" tests/data/dxf -- -dict=tools/dxf.dict -max_len=65536
