# The two commands: `make run` and `make test`. Both install what is missing
# (tools/install-deps.sh), configure once and build incrementally.
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo

.PHONY: all deps configure build run test bench package clean

all: build

deps:
	@bash tools/install-deps.sh

configure: deps
	@if [ ! -f $(BUILD)/build.ninja ]; then \
	  cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE); \
	fi

build: configure
	@cmake --build $(BUILD)

# only the program and what it loads: the test programs are built by `make test`
run: configure
	@cmake --build $(BUILD) --target decldesk_program
	@bash tools/run-program.sh $(BUILD)

test: build
	@bash tools/run-tests.sh $(BUILD)

# The Debian package of the installed program (build/decldesk_*.deb).
package: build
	@cd $(BUILD) && cpack -G DEB

bench: configure
	@cmake --build $(BUILD) --target benchmarks
	@$(BUILD)/bench/benchmarks

clean:
	rm -rf $(BUILD)

# Fuzzing the decoders of the compression container and every reader of
# outside files: a clang build tree of its own (build-fuzz/), each libFuzzer
# target run for FUZZ_TIME seconds over its seed files (fuzz/seeds/<target>
# and the binary ones fuzz_seeds writes into build-fuzz/seeds/<target>); a
# crash or a sanitizer finding fails the target (its input lands in
# build-fuzz/fuzz/).
FUZZ_BUILD ?= build-fuzz
FUZZ_TIME ?= 60
FUZZ_TARGETS = lzrw1kh_fuzz lzh_fuzz oldarchive_fuzz declarchive_fuzz dbf_fuzz regfile_fuzz \
  xlsprofile_fuzz ratefile_fuzz xmlload_fuzz workbook_fuzz

.PHONY: fuzz

fuzz: deps
	@if [ ! -f $(FUZZ_BUILD)/build.ninja ]; then \
	  CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDECLDESK_FUZZ=ON; \
	fi
	@cmake --build $(FUZZ_BUILD) --target fuzz_targets
	@$(FUZZ_BUILD)/fuzz/fuzz_seeds $(FUZZ_BUILD)/seeds
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$t || exit 1; \
	  seeds=; for d in fuzz/seeds/$$t $(FUZZ_BUILD)/seeds/$$t; do [ -d $$d ] && seeds="$$seeds $$d"; done; \
	  $(FUZZ_BUILD)/fuzz/$$t -max_total_time=$(FUZZ_TIME) -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_BUILD)/fuzz/$$t- $(FUZZ_BUILD)/corpus/$$t $$seeds || exit 1; \
	done
