# Two entry points: `make run` (set up, build, run the program's main job) and `make test`
# (set up, build, run every test). Build trees live in build/.
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/test

.PHONY: setup build run test bench clean

setup:
	bash scripts/setup.sh

build: setup
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_BUILD_TESTS=OFF
	cmake --build $(RELEASE_DIR) -j $(JOBS)

run: build
	bash scripts/run.sh $(RELEASE_DIR)

test: setup
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_WERROR=ON -DQM_BUILD_FUZZERS=ON
	cmake --build $(TEST_DIR) -j $(JOBS)
	cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS)

bench: build
	cmake -S . -B $(RELEASE_DIR) -DQM_BUILD_BENCH=ON
	cmake --build $(RELEASE_DIR) -j $(JOBS)

clean:
	rm -rf build out
