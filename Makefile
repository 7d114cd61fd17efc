# Thin wrapper around CMake + Ninja. `make test` works on a fresh Debian 12 machine.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: all deps configure build test run demo bench install package clean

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

# The dashboard on a simulated fleet of two cards: no B70 needed. Builds just the programs.
demo: configure
	@cmake --build $(BUILD) -j $(JOBS) --target voltrim voltrim-probe
	@VOLTRIM_PROBE_SOURCE=sim VOLTRIM_PROBE_SIM_CARDS=2 $(BUILD)/voltrim-probe

# Installs voltrim, voltrim-probe, the man pages and the examples under PREFIX (DESTDIR honoured).
install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package, $(BUILD)/voltrim_<version>_<arch>.deb.
package: build
	@cd $(BUILD) && cpack -G DEB

bench: build
	@for b in $(BUILD)/bench/*_bench; do $$b; done

clean:
	@rm -rf $(BUILD)
