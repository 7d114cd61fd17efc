# Thin wrapper around CMake + Ninja. `make demo` and `make test` work on a fresh Debian 12 machine.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: all deps deps-build configure configure-programs build test run demo bench install \
	package clean

all: build

# Every package: tests, benchmarks, man pages, packaging and CI's tools too.
deps:
	@scripts/install-deps

# Only what building the programs needs.
deps-build:
	@scripts/install-deps build

# Everything the tree builds. CMAKE_FLAGS come last, so they can still turn a part off.
configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DVOLTRIM_TESTS=ON -DVOLTRIM_BENCH=ON -DVOLTRIM_MAN=ON \
		$(CMAKE_FLAGS) >/dev/null

# For the two programs alone: a build directory configured for the first time here leaves out
# the tests, benchmarks and man pages (so their packages are not needed); one configured before
# keeps its settings.
configure-programs: deps-build
	@cmake -S . -B $(BUILD) -G Ninja \
		$(if $(wildcard $(BUILD)/CMakeCache.txt),,-DVOLTRIM_TESTS=OFF -DVOLTRIM_BENCH=OFF -DVOLTRIM_MAN=OFF) \
		$(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Only the programs (voltrim-net for the network modes): the run needs neither the tests nor
# the benchmarks.
run: configure-programs
	@cmake --build $(BUILD) -j $(JOBS) --target voltrim voltrim-probe voltrim-net
	@$(BUILD)/voltrim $(ARGS)

# The dashboard on a simulated fleet of two cards: no B70 needed. Installs and builds just what
# the two programs need (not voltrim-net: the dashboard has no network mode).
demo: configure-programs
	@cmake --build $(BUILD) -j $(JOBS) --target voltrim voltrim-probe
	@VOLTRIM_PROBE_SOURCE=sim VOLTRIM_PROBE_SIM_CARDS=2 $(BUILD)/voltrim-probe

# Installs voltrim, voltrim-probe, voltrim-net, the man pages and the examples under PREFIX
# (DESTDIR honoured).
install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package, $(BUILD)/voltrim_<version>_<arch>.deb.
package: build
	@cd $(BUILD) && cpack -G DEB

bench: build
	@for b in $(BUILD)/bench/*_bench; do $$b; done

clean:
	@rm -rf $(BUILD)
