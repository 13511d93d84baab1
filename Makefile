# make run: install what is missing, build, start the game.
# make test: install what is missing, build, run every test.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: run test setup build bench package format clean

run: build
	./$(BUILD)/zorvani

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

setup:
	./tools/setup.sh

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD)
