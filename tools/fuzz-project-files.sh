# Shared part of the project-file fuzz scripts (project, template, case):
# the sources and flags of the load road's build, so that its objects serve
# these targets too. Sourced after tools/fuzz-common.sh; the target's own
# source is appended by the caller.
mapfile -t CORE < <(find src/core -name '*.cpp' ! -path 'src/core/platform/*' | sort)
CORE+=(src/core/platform/free_memory.cpp)  # the line roles give freed memory back
FUZZ_SOURCES=("${CORE[@]}" src/io/project/*.cpp src/io/platform/atomic_file.cpp src/io/platform/user_folders.cpp
              src/io/reader/drawing_file_check.cpp)
read -r -a FUZZ_CXXFLAGS <<< "$(pkg-config --cflags Qt6Core cpp-httplib xgboost) -fPIC"
read -r -a FUZZ_LIBS <<< "$(pkg-config --libs Qt6Core) -lgeos_c -licuuc -licui18n -licudata -lz -lsqlite3 $(pkg-config --libs cpp-httplib xgboost) -llinear"
FUZZ_OBJ_NAME=core-qt  # shared with the load and learning import targets
FUZZ_ARGS=()
# fuzz_run works in a folder of its own (settings, temporary files).
fuzz_project_files_run() { fuzz_run "$1"; }
