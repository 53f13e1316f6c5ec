#!/usr/bin/env bash
# Fuzzes the learning import (the project file's JSON, its samples at the
# project's own scales, the import into a real learning store kept in the
# run's own folder) for a bounded time.
# Usage: tools/fuzz-learning-import.sh [seconds]   (default 30; FUZZ_SECONDS also works)
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/fuzz-common.sh
FUZZ_NAME=learning_import
FUZZ_OBJ_NAME=core-qt  # shared with the load target
mapfile -t CORE < <(find src/core -name '*.cpp' ! -path 'src/core/platform/*' | sort)
CORE+=(src/core/platform/free_memory.cpp)  # the line roles give freed memory back
FUZZ_SOURCES=("${CORE[@]}" src/io/learning/learning_db.cpp src/io/learning/learning_feedback.cpp
              src/io/learning/learning_templates.cpp src/io/learning/learning_samples.cpp
              src/io/learning/sqlite_connection.cpp src/io/learning/shape_cluster_manager.cpp
              src/io/learning/template_columns.cpp src/io/geometry/geometry_engine.cpp src/io/platform/settings_store.cpp
              tests/fuzz/learning_import_fuzz.cpp)
read -r -a FUZZ_CXXFLAGS <<< "$(pkg-config --cflags Qt6Core cpp-httplib xgboost) -fPIC"
read -r -a FUZZ_LIBS <<< "$(pkg-config --libs Qt6Core) -lgeos_c -licuuc -licui18n -licudata -lz -lsqlite3 $(pkg-config --libs cpp-httplib xgboost) -llinear"
FUZZ_ARGS=()
# Seeds: the project samples of the learning tests
# (tests/io/learning/room_profile_file_test.cpp) and the shapes the project
# writer stores.
seed() {
  cat > "$1/zones.dxfprj" <<'JSON'
{"base_scale": 50, "scale_zones": [{"rect": [1000, 0, 2000, 1000], "scale": 100}, {"rect": [1500, 0, 1600, 100], "scale": 200},
 {"rect": [0, 0], "scale": 7}, {"rect": [0, 0, 10, 10], "scale": 0}],
 "training_data": [{"source": "composed", "vertices": [[0, 0], [20, 0], [20, 30], [0, 30]], "area_mm2": 600, "n_vertices": 4},
  {"source": "composed", "vertices": [[1100, 0], [1120, 0], [1120, 30], [1100, 30]], "area_mm2": 600},
  {"source": "manual", "vertices": [[1500, 0], [1520, 0], [1520, 30], [1500, 30]], "area_mm2": 600}]}
JSON
  cat > "$1/plain.dxfprj" <<'JSON'
{"app_version": "v6.2.15", "base_scale": 100,
 "training_data": [{"source": "manual", "vertices": [[0, 0], [3640, 0], [3640, 2730], [0, 2730]], "area_mm2": 9937200, "n_vertices": 4},
  {"source": "composed", "vertices": [[0, 0], [910, 0], [455, 1820]], "area_mm2": null}]}
JSON
}
FUZZ_SEED=seed
fuzz_run "${1:-${FUZZ_SECONDS:-30}}"
