#!/usr/bin/env bash
# Fuzzes case files and the summaries of the projects they name, for a
# bounded time on case and project files.
# Usage: tools/fuzz-case.sh [seconds]   (default 25; FUZZ_SECONDS also works)
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/fuzz-common.sh
source tools/fuzz-project-files.sh
FUZZ_NAME=case
FUZZ_SOURCES+=(tests/fuzz/case_fuzz.cpp)
seed() { cp tests/data/project/*.kvcase tests/data/project/*.dxfprj "$1/"; }
FUZZ_SEED=seed
FUZZ_MAX_LEN=131072
fuzz_project_files_run "${1:-${FUZZ_SECONDS:-25}}"
