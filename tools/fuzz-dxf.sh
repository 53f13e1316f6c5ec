#!/usr/bin/env bash
# Builds the DXF library's libFuzzer target with clang (address and
# undefined-behaviour sanitizers) and runs it for a bounded time on the
# test drawings as seed corpus; fails on a crash, a hang or a report.
# Usage: tools/fuzz-dxf.sh [seconds]   (default 60; FUZZ_SECONDS also works)
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN="${1:-${FUZZ_SECONDS:-60}}"
OUT="${FUZZ_BUILD_DIR:-build-fuzz}"
CXX="${FUZZ_CXX:-clang++}"
if ! command -v "$CXX" >/dev/null 2>&1; then
  echo "fuzz-dxf: $CXX not found (install clang and libclang-rt-14-dev)" >&2
  exit 1
fi
mkdir -p "$OUT/obj"
FLAGS=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -Isrc)
# Objects built with other flags are built again.
STAMP="$OUT/obj/flags"
if [ "$(cat "$STAMP" 2>/dev/null)" != "$CXX ${FLAGS[*]}" ]; then
  rm -f "$OUT"/obj/*.o
  echo "$CXX ${FLAGS[*]}" > "$STAMP"
fi
OBJS=()
for src in src/io/dxf/*.cpp src/core/text/text_codecs.cpp tests/fuzz/dxf_fuzz.cpp; do
  obj="$OUT/obj/$(basename "${src%.cpp}").o"
  if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ] || [ -n "$(find src/io/dxf -name '*.h' -newer "$obj" -print -quit)" ]; then
    "$CXX" "${FLAGS[@]}" -c "$src" -o "$obj" &
  fi
  OBJS+=("$obj")
done
wait
"$CXX" "${FLAGS[@]}" "${OBJS[@]}" -licuuc -licudata -o "$OUT/dxf_fuzz"

CORPUS="$(mktemp -d "${TMPDIR:-/tmp}/korvane_dxf_corpus.XXXXXX")"
trap 'rm -rf "$CORPUS"' EXIT
cp tests/data/dxf/* "$CORPUS/"
echo "fuzz-dxf: running for ${SECONDS_TO_RUN} s"
"$OUT/dxf_fuzz" "$CORPUS" -dict=tools/dxf.dict -max_total_time="$SECONDS_TO_RUN" -timeout=10 \
  -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 -artifact_prefix="$OUT/" 2>&1 | tail -n 25
exit "${PIPESTATUS[0]}"
