# The two commands of the README, plus benchmarks.
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/test
DEB_DIR := build/deb
ARGS ?=
# make deb ARCH=arm64: the package for another Debian architecture (a Raspberry Pi), cross-built
# on this machine. Unset, or this machine's own, it is a native build.
ARCH ?=
NATIVE_ARCH := $(shell dpkg --print-architecture 2>/dev/null)
ifeq ($(ARCH),$(NATIVE_ARCH))
override ARCH :=
endif
ifneq ($(ARCH),)
DEB_DIR := build/deb-$(ARCH)
DEB_LISTS := $(ARCH)
DEB_CROSS := -DCMAKE_TOOLCHAIN_FILE=$(abspath dist/cross.cmake) -DYOLK_DEB_ARCH=$(ARCH)
DEB_FLAGS_ARCH := DEB_HOST_ARCH=$(ARCH)
endif
# make test also builds and checks the Pi's package on a machine of another architecture; its
# programs are the ones the kernel tier's arm64 guests run.
TEST_CROSS := $(if $(filter arm64,$(NATIVE_ARCH)),,arm64)
ARM64_TEST_DIR := build/test-arm64
# The build's own makes run below this one: their directory changes are noise.
MAKEFLAGS += --no-print-directory

.PHONY: deps firmware-deps deb-deps test-deps run test test-arm64 deb bench firmware readme-plot clean

deps:
	@scripts/install-deps run

firmware-deps:
	@scripts/install-deps run firmware

deb-deps:
	@scripts/install-deps run deb $(DEB_LISTS)

test-deps:
	@scripts/install-deps run firmware deb $(TEST_CROSS) test

# The program runs as the recipe's last command. Where it ends with a failure (no display, say),
# make adds one line after the program's words that names the program's status ("Error 193") and
# itself ends with 2: make hands on no recipe's own status, and no form of ending it early is quiet
# on every make (4.4 reports SIGPIPE; SIGINT would abort the caller's command list).
run: deps
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target yolkuman
	@$(RELEASE_DIR)/yolkuman $(ARGS)

# The whole suite runs twice, in the shell's locale and under Turkish; both passes run whatever
# the first gave, and one summary ends the output.
test: test-deps deb
	@$(if $(TEST_CROSS),$(MAKE) deb ARCH=$(TEST_CROSS))
	cmake -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=Debug -DYOLK_SANITIZE=ON \
	    -DYOLK_DEB_DIR=$(abspath $(DEB_DIR)) \
	    -DYOLK_ARM64_DEB_DIR=$(abspath build/deb$(if $(TEST_CROSS),-$(TEST_CROSS))) \
	    -DYOLK_ARM64_TEST_DIR= >/dev/null
	cmake --build $(TEST_DIR) -j $(JOBS)
	@scripts/test-passes $(TEST_DIR) $(JOBS)

# The unit suites cross-built for arm64 and run in the kernel tier's arm64 guest, on Debian's arm64
# kernel (a few minutes under emulation, so apart from make test). On an arm64 machine the unit
# suites of make test are already arm64's.
test-arm64:
	@scripts/install-deps run firmware deb arm64 arm64-test test
	@$(MAKE) deb ARCH=arm64
	cmake -S . -B $(ARM64_TEST_DIR) -DCMAKE_BUILD_TYPE=Debug \
	    -DCMAKE_TOOLCHAIN_FILE=$(abspath dist/cross.cmake) -DYOLK_DEB_ARCH=arm64 >/dev/null
	cmake --build $(ARM64_TEST_DIR) -j $(JOBS) --target yolk_tests yolk_real_tests \
	    yolk_session_tests yolkuman-session
	cmake -S . -B $(TEST_DIR) -DYOLK_ARM64_DEB_DIR=$(abspath build/deb-arm64) \
	    -DYOLK_ARM64_TEST_DIR=$(abspath $(ARM64_TEST_DIR)) >/dev/null
	cmake --build $(TEST_DIR) -j $(JOBS) --target yolk_kernel_tests
	ctest --test-dir $(TEST_DIR) --output-on-failure -R 'kernel_guest_arm64|KernelUnitsArm64'

# The Debian package, built with Debian's hardening flags; make test checks it.
# The package carries the tree's date, not the build's clock: two builds of one commit are the
# same bytes (SOURCE_DATE_EPOCH, as Debian's reproducible builds set it, wins where it is set).
deb: export SOURCE_DATE_EPOCH := $(shell scripts/source-date-epoch)
deb: deb-deps
	export DEB_BUILD_MAINT_OPTIONS=hardening=+all $(DEB_FLAGS_ARCH); \
	cmake -S . -B $(DEB_DIR) -DCMAKE_BUILD_TYPE=Release -DYOLK_TESTS=OFF $(DEB_CROSS) \
	    -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	    -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)" >/dev/null
	cmake --build $(DEB_DIR) -j $(JOBS)
	cd $(DEB_DIR) && rm -f yolkuman_*.deb && cpack -G DEB >/dev/null && ls yolkuman_*.deb
	scripts/deb-repro-check $(DEB_DIR)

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
