# make run: install what is missing, build, start the game.
# make test: install what is missing, build, run every test; then the same tests again, built
#   with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan (the soak included).
# make package: the same set-up and build, then the Debian package in build/.
# make bench: the same set-up, then every benchmark; prints a table, writes build/bench.json.
BUILD ?= build
JOBS ?= $(shell nproc)
ASAN_BUILD ?= build-asan
SANITIZE = -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
# Every report, leaks included, stops the program with a failure and so fails its test.
SANITIZER_ENV = ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:check_initialization_order=1 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

.PHONY: run test sanitizer-test setup build bench package format clean

run: build
	./$(BUILD)/zorvani

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory sanitizer-test

# The real-window tests, the package checks and the format check run once, in the plain build.
sanitizer-test: setup
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_CXX_FLAGS="$(SANITIZE)" -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE)"
	$(SANITIZER_ENV) cmake --build $(ASAN_BUILD) -j $(JOBS)
	$(SANITIZER_ENV) ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -LE 'e2e|install|format'

setup:
	./tools/setup.sh

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

bench: build
	./tools/setup.sh --bench
	cmake --build $(BUILD) --target benchmarks -j $(JOBS)
	./$(BUILD)/bench/zorvani-bench $(BUILD)/bench.json

package: build
	cmake --build $(BUILD) --target package

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD)
