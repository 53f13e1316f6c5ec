#!/usr/bin/env bash
# Fuzzes the whole DXF load road (head check, ranked strict reads, the
# repair ladder, entity conversion, block expansion under its budget, the
# composition of closed regions) for a bounded time on the test drawings.
# Usage: tools/fuzz-load.sh [seconds]   (default 45; FUZZ_SECONDS also works)
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/fuzz-common.sh
FUZZ_NAME=load
FUZZ_OBJ_NAME=core-qt  # shared with the learning import target
# The core without its process services (crash dumps need GCC's libbacktrace).
mapfile -t CORE < <(find src/core -name '*.cpp' ! -path 'src/core/platform/*' | sort)
CORE+=(src/core/platform/free_memory.cpp)  # the line roles give freed memory back
FUZZ_SOURCES=("${CORE[@]}" src/io/dxf/*.cpp src/io/reader/dxf_load.cpp src/io/reader/dxf_repair_reads.cpp
              src/io/reader/dxf_entity_conversion.cpp src/io/reader/dxf_block_expansion.cpp src/io/reader/figure_slab.cpp
              src/io/reader/drawing_unit.cpp src/io/reader/ladder_bytes.cpp src/io/reader/drawing_file_check.cpp
              src/io/geometry/geometry_engine.cpp src/io/platform/settings_store.cpp src/io/platform/atomic_file.cpp
              tests/fuzz/load_fuzz.cpp)
read -r -a FUZZ_CXXFLAGS <<< "$(pkg-config --cflags Qt6Core cpp-httplib xgboost) -fPIC"
read -r -a FUZZ_LIBS <<< "$(pkg-config --libs Qt6Core) -lgeos_c -licuuc -licui18n -licudata -lz -lsqlite3 $(pkg-config --libs cpp-httplib xgboost) -llinear"
FUZZ_ARGS=(-dict=tools/dxf.dict)
seed() { cp tests/data/dxf/* "$1/"; }
FUZZ_SEED=seed
fuzz_run "${1:-${FUZZ_SECONDS:-45}}"
