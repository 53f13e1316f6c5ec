#!/usr/bin/env bash
# Shared part of the fuzz scripts: builds one libFuzzer target with clang
# (address and undefined-behaviour sanitizers) and runs it for a bounded
# time on a seed corpus; fails on a crash, a hang or a report.
# Sourced by tools/fuzz-*.sh, which set the variables below and call
# fuzz_run.
#   FUZZ_NAME     target name (build-fuzz/<name>)
#   FUZZ_SOURCES  array of source files, the fuzz target last
#   FUZZ_LIBS     array of extra link arguments
#   FUZZ_SEED     function that fills the corpus folder given as $1
#   FUZZ_ARGS     array of extra libFuzzer arguments (dictionary, ...)
#   FUZZ_CXXFLAGS optional array of extra compile flags (include paths, ...)
#   FUZZ_MAX_LEN  optional longest input in bytes (65536)
#   FUZZ_OBJ_NAME optional name of the object folder (the target name);
#                 targets built from the same sources with the same flags
#                 share one
# At most FUZZ_JOBS (6) compilers run at once. The run works in a folder of
# its own (temporary files, settings, per-user data), removed at its end.
set -euo pipefail

fuzz_run() {
  local seconds="$1"
  local out="${FUZZ_BUILD_DIR:-build-fuzz}"
  local cxx="${FUZZ_CXX:-clang++}"
  if ! command -v "$cxx" >/dev/null 2>&1; then
    echo "fuzz-$FUZZ_NAME: $cxx not found (install clang and libclang-rt-14-dev)" >&2
    exit 1
  fi
  local objdir="$out/obj-${FUZZ_OBJ_NAME:-$FUZZ_NAME}"
  mkdir -p "$objdir"
  local flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
               -fno-omit-frame-pointer -Isrc ${FUZZ_CXXFLAGS[@]+"${FUZZ_CXXFLAGS[@]}"})
  local jobs="${FUZZ_JOBS:-6}"
  # Objects built with other flags are built again.
  local stamp="$objdir/flags"
  if [ "$(cat "$stamp" 2>/dev/null)" != "$cxx ${flags[*]}" ]; then
    rm -f "$objdir"/*.o
    echo "$cxx ${flags[*]}" > "$stamp"
  fi
  local objs=() src obj running=0
  for src in "${FUZZ_SOURCES[@]}"; do
    obj="$objdir/$(basename "${src%.cpp}").o"
    if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ] || [ -n "$(find src -name '*.h' -newer "$obj" -print -quit)" ]; then
      "$cxx" "${flags[@]}" -c "$src" -o "$obj" &
      running=$((running + 1))
      if [ "$running" -ge "$jobs" ]; then
        wait -n
        running=$((running - 1))
      fi
    fi
    objs+=("$obj")
  done
  wait
  "$cxx" "${flags[@]}" "${objs[@]}" "${FUZZ_LIBS[@]}" -o "$out/${FUZZ_NAME}_fuzz"

  local work corpus
  work="$(mktemp -d "${TMPDIR:-/tmp}/korvane_${FUZZ_NAME}_fuzz.XXXXXX")"
  trap "rm -rf '$work'" EXIT
  corpus="$work/corpus"
  mkdir -p "$corpus" "$work/tmp" "$work/config" "$work/data"
  "$FUZZ_SEED" "$corpus"
  echo "fuzz-$FUZZ_NAME: running for ${seconds} s"
  set +e
  TMPDIR="$work/tmp" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  "$out/${FUZZ_NAME}_fuzz" "$corpus" ${FUZZ_ARGS[@]+"${FUZZ_ARGS[@]}"} -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -max_len="${FUZZ_MAX_LEN:-65536}" -print_final_stats=1 -artifact_prefix="$out/${FUZZ_NAME}-" 2>&1 | tail -n 25
  local rc="${PIPESTATUS[0]}"
  set -e
  rm -rf "$work"
  trap - EXIT
  return "$rc"
}
