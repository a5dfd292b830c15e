# The two commands: `make run` and `make test`. Both install what is missing
# (tools/install-deps.sh), configure once and build incrementally.
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo

.PHONY: all deps configure build run test bench clean

all: build

deps:
	@bash tools/install-deps.sh

configure: deps
	@if [ ! -f $(BUILD)/build.ninja ]; then \
	  cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE); \
	fi

build: configure
	@cmake --build $(BUILD)

run: build
	@bash tools/run-program.sh $(BUILD)

test: build
	@bash tools/run-tests.sh $(BUILD)

bench: configure
	@cmake --build $(BUILD) --target benchmarks
	@$(BUILD)/bench/benchmarks

clean:
	rm -rf $(BUILD)
