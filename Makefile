# The two entry points the README documents.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)

.PHONY: setup configure build run test bench clean

setup:
	bash tools/setup-debian.sh

configure: setup
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/korvane

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)
	bash tools/fuzz-dxf.sh 45
	bash tools/fuzz-survey.sh 30
	bash tools/fuzz-jww.sh 40
	bash tools/fuzz-load.sh 40
	bash tools/fuzz-project.sh 25
	bash tools/fuzz-template.sh 20
	bash tools/fuzz-case.sh 25
	bash tools/fuzz-xlsx.sh 25
	bash tools/fuzz-learning-import.sh 25

bench: build
	@ls $(BUILD_DIR)/bench/

clean:
	rm -rf $(BUILD_DIR)
