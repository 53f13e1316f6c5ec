#!/usr/bin/env bash
# Shared part of the fuzz scripts: builds a libFuzzer target with clang
# (address and undefined-behaviour sanitizers) from a list of sources and
# runs it for a bounded time on a seed corpus; fails on a crash, a hang or a
# sanitizer report. Objects are kept per target and rebuilt when their
# source or any header under src/ is newer.
#   fuzz_build NAME "EXTRA FLAGS" "LIBS" SOURCES...   -> $OUT/NAME
#   fuzz_run NAME SECONDS SEED_DIR... [-- LIBFUZZER OPTIONS]
set -euo pipefail

OUT="${FUZZ_BUILD_DIR:-build-fuzz}"
CXX="${FUZZ_CXX:-clang++}"
JOBS="${FUZZ_JOBS:-6}"
FUZZ_FLAGS=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
            -fno-omit-frame-pointer -Isrc)

fuzz_need_clang() {
  if ! command -v "$CXX" >/dev/null 2>&1; then
    echo "fuzz: $CXX not found (install clang and libclang-rt-14-dev)" >&2
    exit 1
  fi
}

fuzz_build() {
  local name="$1" extra="$2" libs="$3"
  shift 3
  fuzz_need_clang
  local dir="$OUT/obj-$name"
  mkdir -p "$dir"
  # shellcheck disable=SC2206
  local flags=("${FUZZ_FLAGS[@]}" $extra)
  local stamp="$dir/flags"
  if [ "$(cat "$stamp" 2>/dev/null)" != "$CXX ${flags[*]}" ]; then
    rm -f "$dir"/*.o
    echo "$CXX ${flags[*]}" > "$stamp"
  fi
  local objs=() running=0 src obj
  for src in "$@"; do
    obj="$dir/$(echo "${src%.cpp}" | tr '/' '_').o"
    objs+=("$obj")
    if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ] || [ -n "$(find src -name '*.h' -newer "$obj" -print -quit)" ]; then
      "$CXX" "${flags[@]}" -c "$src" -o "$obj" &
      running=$((running + 1))
      if [ "$running" -ge "$JOBS" ]; then
        wait -n
        running=$((running - 1))
      fi
    fi
  done
  wait
  # shellcheck disable=SC2086
  "$CXX" "${flags[@]}" "${objs[@]}" $libs -o "$OUT/$name"
}

fuzz_run() {
  local name="$1" seconds="$2"
  shift 2
  local corpus
  corpus="$(mktemp -d "${TMPDIR:-/tmp}/korvane_${name}_corpus.XXXXXX")"
  # shellcheck disable=SC2064
  trap "rm -rf '$corpus'" RETURN
  while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do
    cp -r "$1"/. "$corpus/" 2>/dev/null || cp "$1" "$corpus/"
    shift
  done
  [ "${1:-}" = "--" ] && shift
  echo "fuzz: running $name for ${seconds} s"
  set +e
  "$OUT/$name" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$OUT/$name-" "$@" 2>&1 | tail -n 25
  local rc="${PIPESTATUS[0]}"
  set -e
  return "$rc"
}
