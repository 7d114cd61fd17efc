# Thin wrapper around CMake + Ninja. `make test` works on a fresh Debian 12 machine.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test run bench clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Only the two programs: the run needs neither the tests nor the benchmarks.
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target voltrim voltrim-probe
	@$(BUILD)/voltrim $(ARGS)

bench: build
	@for b in $(BUILD)/bench/*_bench; do $$b; done

clean:
	@rm -rf $(BUILD)
