# The two commands of the README, plus benchmarks.
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/test
ARGS ?=
# The build's own makes run below this one: their directory changes are noise.
MAKEFLAGS += --no-print-directory

.PHONY: deps test-deps run test bench clean

deps:
	@scripts/install-deps run

test-deps:
	@scripts/install-deps run test

run: deps
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target yolkuman
	./$(RELEASE_DIR)/yolkuman $(ARGS)

test: test-deps
	cmake -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=Debug -DYOLK_SANITIZE=ON >/dev/null
	cmake --build $(TEST_DIR) -j $(JOBS)
	ctest --test-dir $(TEST_DIR) --output-on-failure -j $(JOBS) --timeout 300

bench: test-deps
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(RELEASE_DIR) -j $(JOBS)
	./$(RELEASE_DIR)/yolk_bench
	scripts/bench $(RELEASE_DIR)

clean:
	rm -rf build
