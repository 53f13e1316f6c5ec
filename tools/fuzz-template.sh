#!/usr/bin/env bash
# Fuzzes the measure template reader for a bounded time on template files.
# Usage: tools/fuzz-template.sh [seconds]   (default 20; FUZZ_SECONDS also works)
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/fuzz-common.sh
source tools/fuzz-project-files.sh
FUZZ_NAME=template
FUZZ_SOURCES+=(tests/fuzz/template_fuzz.cpp)
seed() { cp tests/data/project/*.kvtpl "$1/"; }
FUZZ_SEED=seed
fuzz_project_files_run "${1:-${FUZZ_SECONDS:-20}}"
