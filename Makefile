# SPDX-License-Identifier: MIT
# make run: install what building and running the game needs when missing, build, start the game.
# make test: install what the tests also need when missing, build, run every test; then the same
#   tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan (the
#   soak included).
# make package: the test set-up, then the Debian package built by dpkg-buildpackage (the source
#   package, and the .deb with every test that needs no display run at build time) from a copy
#   of the tree in build/debian/, the .deb copied to build/, and lintian on it.
# make bench: the test set-up, then every benchmark; prints a table, writes build/bench.json.
# make soak: the test set-up, then ten minutes of the real window under Xvfb for its memory.
BUILD ?= build
JOBS ?= $(shell nproc)
# The package check builds the package with as many jobs.
export JOBS
ASAN_BUILD ?= build-asan
SANITIZE = -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
# Every report, leaks included, stops the program with a failure and so fails its test.
SANITIZER_ENV = ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:check_initialization_order=1 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

.PHONY: run test sanitizer-test setup build bench soak package format clean

# make run builds the game and its tools only; the other targets build the tests too.
SETUP_FOR = run
TESTING = OFF
test sanitizer-test soak package bench: SETUP_FOR = test
test sanitizer-test bench soak: TESTING = ON

run: build
	./$(BUILD)/zorvani

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory sanitizer-test

# The real-window tests, the package checks and the format check run once, in the plain build.
# Optimised as the game ships, but without NDEBUG and with the library's own checks, so that
# every assert runs too.
sanitizer-test: setup
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
		-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g" \
		-DCMAKE_CXX_FLAGS="$(SANITIZE) -D_GLIBCXX_ASSERTIONS" \
		-DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE)"
	$(SANITIZER_ENV) cmake --build $(ASAN_BUILD) -j $(JOBS)
	$(SANITIZER_ENV) ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -LE 'e2e|install|format'

setup:
	./tools/setup.sh $(SETUP_FOR)

# The game as it is shipped: Debian's hardening flags (stack protector, fortify, relro, bind-now).
BUILDFLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=$(TESTING) \
		-DCMAKE_CXX_FLAGS="$$($(BUILDFLAGS) CXXFLAGS) $$($(BUILDFLAGS) CPPFLAGS)" \
		-DCMAKE_EXE_LINKER_FLAGS="$$($(BUILDFLAGS) LDFLAGS)"
	cmake --build $(BUILD) -j $(JOBS)

bench: build
	cmake --build $(BUILD) --target benchmarks -j $(JOBS)
	./$(BUILD)/bench/zorvani-bench $(BUILD)/bench.json

# Random keys and Restart! after every loss; fails when the memory grows by 256 KiB or more
# from minute 2 to minute 10. Never part of make test.
soak: build
	./$(BUILD)/tests/e2e/window_soak --minutes 10 --warm-up 2

package: setup
	DEB_BUILD_OPTIONS="parallel=$(JOBS)" ./packaging/build-package.sh . $(BUILD)/debian
	cp $(BUILD)/debian/zorvani_*.deb $(BUILD)/
	lintian --info --pedantic --fail-on error,warning $(BUILD)/debian/zorvani_*.changes

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD)
