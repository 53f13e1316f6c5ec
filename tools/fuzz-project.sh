#!/usr/bin/env bash
# Fuzzes the project file: the load with its ".bak" road, the check, the
# restore onto a small drawing and the put-back of the measured figures,
# for a bounded time on the project files the tests write.
# Usage: tools/fuzz-project.sh [seconds]   (default 25; FUZZ_SECONDS also works)
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/fuzz-common.sh
source tools/fuzz-project-files.sh
FUZZ_NAME=project
FUZZ_SOURCES+=(tests/fuzz/project_fuzz.cpp)
seed() {
  cp tests/data/project/*.dxfprj "$1/"
}
FUZZ_SEED=seed
FUZZ_MAX_LEN=131072
fuzz_project_files_run "${1:-${FUZZ_SECONDS:-25}}"
