# Thin wrapper around CMake + Ninja. `make demo` and `make test` work on a fresh Debian 12 machine.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: all deps deps-build configure configure-programs programs build test run demo bench \
	install package clean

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

# For the two programs and their man pages alone: a build directory configured for the first
# time here leaves out the tests and benchmarks (so their packages are not needed); one
# configured before keeps its other settings.
configure-programs: deps-build
	@cmake -S . -B $(BUILD) -G Ninja \
		$(if $(wildcard $(BUILD)/CMakeCache.txt),,-DVOLTRIM_TESTS=OFF -DVOLTRIM_BENCH=OFF) \
		-DVOLTRIM_MAN=ON $(CMAKE_FLAGS) >/dev/null

# The three programs, and with them what installs beside them (man pages, changelog).
programs: configure-programs
	@cmake --build $(BUILD) -j $(JOBS) --target voltrim voltrim-probe voltrim-net

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The programs (voltrim-net too, for the network modes): the run needs neither the tests nor the
# benchmarks.
run: programs
	@$(BUILD)/voltrim $(ARGS)

# The dashboard on a simulated fleet of two cards: no B70 needed. Installs and builds just what
# the programs need, so that an install works from here as well.
demo: programs
	@VOLTRIM_PROBE_SOURCE=sim VOLTRIM_PROBE_SIM_CARDS=2 $(BUILD)/voltrim-probe

# Installs voltrim, voltrim-probe and voltrim-net, stripped, the man pages and the examples under
# PREFIX (DESTDIR honoured). It builds only what it installs, so it works after make demo as
# after make test.
install: programs
	@cmake --install $(BUILD) --prefix $(PREFIX) --strip

# The Debian packages: $(BUILD)/voltrim_<version>_<arch>.deb, and the debug symbols in
# $(BUILD)/voltrim-dbgsym_<version>_<arch>.deb (CPack names it .ddeb; Debian's name is .deb).
package: build
	@cd $(BUILD) && cpack -G DEB
	@cd $(BUILD) && for f in voltrim-dbgsym_*.ddeb; do \
		[ -e "$$f" ] && mv -f "$$f" "$${f%.ddeb}.deb"; done; true

bench: build
	@for b in $(BUILD)/bench/*_bench; do $$b; done

clean:
	@rm -rf $(BUILD)
