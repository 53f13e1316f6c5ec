#!/usr/bin/env bash
# Fuzzes the survey coordinate reader (text decoding, the SIMA and the CSV
# reader) for a bounded time on a few small survey files.
# Usage: tools/fuzz-survey.sh [seconds]   (default 30; FUZZ_SECONDS also works)
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/fuzz-common.sh
FUZZ_NAME=survey
FUZZ_SOURCES=(src/core/survey/survey_coordinates.cpp src/core/figures/area_math.cpp src/core/text/unicode_text.cpp
              src/core/text/text_trim.cpp src/core/text/text_codecs.cpp src/core/format/number_format.cpp
              tests/fuzz/survey_fuzz.cpp)
FUZZ_LIBS=(-licui18n -licuuc -licudata)
FUZZ_ARGS=()
seed() {
  printf 'G00,01,敷地\nZ00,座標\nA00,\nA01,1,P1,0.000,0.000,\nA01,2,P2,10.000,0.000,\nA01,3,P3,10.000,10.000,\nA99,\nD00,1,画地A,\nB01,1,P1,\nB01,2,P2,\nB01,3,P3,\nD99,\n' > "$1/parcel.sim"
  printf '点名,X,Y\nA,0,0\nB,10,0\nC,10,10\nD,0,10\n備考\n' > "$1/points.csv"
  printf 'No;名前;X;Y;H\n1;K1;0;0;1\n2;;10;0;1\n"3";"K3";10;10;1\n' > "$1/layout.csv"
  printf '1\t0\t0\n2\t１０\t０\n3\t10．5\t10\n' > "$1/tabs.txt"
  printf '<?xml version="1.0"?>\n<Survey><Point n="1">0,0</Point></Survey>\n' > "$1/other.xml"
}
FUZZ_SEED=seed
fuzz_run "${1:-${FUZZ_SECONDS:-30}}"
