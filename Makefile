# The two commands of the README, plus benchmarks.
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/test
DEB_DIR := build/deb
ARGS ?=
# The build's own makes run below this one: their directory changes are noise.
MAKEFLAGS += --no-print-directory

.PHONY: deps firmware-deps deb-deps test-deps run test deb bench firmware readme-plot clean

deps:
	@scripts/install-deps run

firmware-deps:
	@scripts/install-deps run firmware

deb-deps:
	@scripts/install-deps run deb

test-deps:
	@scripts/install-deps run firmware deb test

# The program's own words end the run. Where it ends with a failure (no display, say), make would
# add a line of its own that reads as a failed build; instead make is ended quietly by SIGPIPE,
# which shells do not announce, so the caller still sees a status that is not 0.
run: deps
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target yolkuman
	@$(RELEASE_DIR)/yolkuman $(ARGS) || { status=$$?; \
	    case $$(cat /proc/$$PPID/comm 2>/dev/null) in make|gmake) kill -PIPE $$PPID;; esac; exit $$status; }

# The whole suite runs twice: in the locale make was started in, then under Turkish, the locale
# of the program's first users (built into the build tree, so no root is needed), so that no
# test depends on the language or character set it happens to run in.
test: test-deps deb
	cmake -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=Debug -DYOLK_SANITIZE=ON \
	    -DYOLK_DEB_DIR=$(abspath $(DEB_DIR)) >/dev/null
	cmake --build $(TEST_DIR) -j $(JOBS)
	ctest --test-dir $(TEST_DIR) --output-on-failure -j $(JOBS) --timeout 300
	@echo "test: the whole suite again under LANG=tr_TR.UTF-8"
	@mkdir -p $(TEST_DIR)/locales && localedef -i tr_TR -f UTF-8 $(TEST_DIR)/locales/tr_TR.UTF-8
	env -u LC_ALL -u LANGUAGE -u LC_CTYPE -u LC_MESSAGES -u LC_NUMERIC -u LC_TIME -u LC_COLLATE \
	    LANG=tr_TR.UTF-8 LOCPATH=$(abspath $(TEST_DIR)/locales):/usr/lib/locale \
	    ctest --test-dir $(TEST_DIR) --output-on-failure -j $(JOBS) --timeout 300

# The Debian package, built with Debian's hardening flags; make test checks it.
deb: deb-deps
	export DEB_BUILD_MAINT_OPTIONS=hardening=+all; \
	cmake -S . -B $(DEB_DIR) -DCMAKE_BUILD_TYPE=Release -DYOLK_TESTS=OFF \
	    -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	    -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)" >/dev/null
	cmake --build $(DEB_DIR) -j $(JOBS)
	cd $(DEB_DIR) && rm -f yolkuman_*.deb && cpack -G DEB >/dev/null && ls yolkuman_*.deb

bench: test-deps
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(RELEASE_DIR) -j $(JOBS)
	./$(RELEASE_DIR)/yolk_bench
	scripts/bench $(RELEASE_DIR)
	scripts/bench-session $(RELEASE_DIR)
	@if [ -x $(RELEASE_DIR)/yolk_board_bench ]; then echo; ./$(RELEASE_DIR)/yolk_board_bench; else echo "bench: the simulated board's figures need gcc-avr, avr-libc and libsimavr-dev"; fi
	@if [ -x $(RELEASE_DIR)/yolk_kernel_bench ]; then echo; tests/kernel/build-guest || [ $$? -eq 77 ]; ./$(RELEASE_DIR)/yolk_kernel_bench; else echo "bench: the kernel tier's figures need the simulated board and the kernel tier (make test's packages)"; fi

# The board's firmware image, for avrdude (README: "Driving a car from a USB board").
firmware: firmware-deps
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(RELEASE_DIR) --target firmware
	@echo "firmware: $(RELEASE_DIR)/firmware/yolkuman-board.hex"

# The README's picture of a recorded drive: the end-to-end test records one with the program in
# a private X server, and yolkuman-session plots it.
readme-plot: test-deps
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target yolk_e2e_tests yolkuman-session
	rm -rf build/drive && mkdir -p build/drive docs
	YOLK_KEEP_DRIVE=$(abspath build/drive) ./$(RELEASE_DIR)/tests/e2e/yolk_e2e_tests \
	    --gtest_filter=E2eTest.RecordedDriveWritesTheSessionFile
	./$(RELEASE_DIR)/yolkuman-session plot build/drive/TRIP1 -o docs/recorded-drive.png --force

clean:
	rm -rf build
