# One entry point: `make test` installs what is missing (`make deps`), then
# builds and runs every stage in the order its recipe lists; `make demo`
# runs the guided tour against the simulator. Only the deps targets install
# packages: every other target uses what is there and fails when a tool it
# needs is missing.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=
# The Windows cross builds (MinGW-w64) and their own CMake arguments.
WIN64_BUILD ?= build-win64
WIN32_BUILD ?= build-win32
WIN_CMAKE_ARGS ?=
# The native suite again as a Release build with Clang; the Debian package.
CLANG_BUILD ?= build-clang
DEB_BUILD   ?= build-deb
# The fuzz targets (Clang, libFuzzer, ASan+UBSan), the ThreadSanitizer
# build, and how long `make fuzz` runs each target.
FUZZ_BUILD   ?= build-fuzz
TSAN_BUILD   ?= build-tsan
FUZZ_SECONDS ?= 300
SOAK_CALLS   ?= 2000
# The stages of `make test` say what they run, not which folder.
MAKEFLAGS  += --no-print-directory
# Warnings fail the builds made here (not those of hosts using the tree).
WERROR     := -DFOCUS_WERROR=ON

.PHONY: all deps build test test-native test-sanitize test-windows windows package bench demo format clean
.PHONY: deps-build deps-native deps-windows test-clang test-install deb
.PHONY: fuzz fuzz-build test-fuzz test-tsan test-valgrind soak

all: build

# The Debian packages by set: build (compiler, CMake: all the demo needs),
# native (+ tests, Clang, packaging), windows (+ MinGW-w64, Wine), test (all).
# Each prints what it installs, or that nothing was missing.
deps:
	@scripts/install-deps.sh test
deps-build:
	@scripts/install-deps.sh build
deps-native:
	@scripts/install-deps.sh native
deps-windows:
	@scripts/install-deps.sh windows

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFOCUS_BUILD_TESTS=ON -DFOCUS_BUILD_BENCH=ON \
	  -DFOCUS_BUILD_STATIC=ON $(WERROR) $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)

test-native: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Every stage, in order, each run even after one failed, then a table of
# their results and times (scripts/run-stages.sh); each also runs alone
# (`make test-python`). A new stage gets its line here.
test: deps
	@scripts/run-stages.sh \
	  "$(MAKE) test-native" \
	  "$(MAKE) test-abi" \
	  "$(MAKE) test-docs" \
	  "$(MAKE) test-clang" \
	  "$(MAKE) test-install" \
	  "$(MAKE) test-windows" \
	  "$(MAKE) test-python" \
	  "$(MAKE) test-dotnet"

# focus.dll and focusctl.exe (with its panel) for x86_64 and i686; the
# x86_64 build also holds the unit tests and the end-to-end program, run
# under Wine. The i686 build makes the end-to-end program but not the unit
# tests.
windows:
	cmake -S . -B $(WIN64_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DFOCUS_BUILD_PANEL=ON $(WERROR) $(WIN_CMAKE_ARGS)
	cmake --build $(WIN64_BUILD) -j $(JOBS)
	cmake -S . -B $(WIN32_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DFOCUS_BUILD_PANEL=ON $(WERROR) $(WIN_CMAKE_ARGS)
	cmake --build $(WIN32_BUILD) -j $(JOBS) --target focus focusctl focus-sim focus_e2e

# Unit tests under Wine, both DLLs over Wine COM ports against the native
# simulator (from $(BUILD)), their export/import tables, and a MinGW host
# and an MSVC-style host (clang-cl, lld-link) built against each installed
# Windows tree.
test-windows: build windows
	JOBS=$(JOBS) tests/windows/test_windows.sh $(BUILD) $(WIN64_BUILD) $(WIN32_BUILD)

# dist/focus-VERSION-win64.zip and -win32.zip: the installed tree of each
# (DLL, import library, .def, header, focusctl.exe, focus-sim.exe, CMake and
# pkg-config files, the examples, the Pascal unit, the dissector).
package: windows
	scripts/package-windows.sh $(WIN64_BUILD) $(WIN32_BUILD) dist

# The whole native suite again under AddressSanitizer and UBSan.
test-sanitize:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DFOCUS_SANITIZE=ON $(WERROR) $(CMAKE_ARGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# libFuzzer builds of the fuzz targets; `make fuzz` runs each for
# FUZZ_SECONDS, `make test-fuzz` (CI) for 30 s. Inputs that break a target
# land in tests/fuzz/regressions/, which the ordinary test run replays.
fuzz-build:
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFOCUS_FUZZ=ON \
	  "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
	  "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" $(CMAKE_ARGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_frame_receiver fuzz_codec fuzz_exchange \
	  fuzz_host_frame_reader fuzz_focusctl_decode fuzz_telnet_decoder fuzz_capture_reader

fuzz: fuzz-build
	tests/fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(JOBS)

test-fuzz: fuzz-build
	tests/fuzz/run.sh $(FUZZ_BUILD) 30 $(JOBS)

# Sixteen connections on sixteen threads against sixteen simulators, with
# the library and the test built with ThreadSanitizer.
test-tsan:
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
	  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread $(CMAKE_ARGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target focus_concurrency_tests focus-sim
	# Not halt_on_error: the test must live on to stop its simulators; a race
	# still fails the run (ThreadSanitizer exits with 66).
	TSAN_OPTIONS="second_deadlock_stack=1" $(TSAN_BUILD)/tests/sim/focus_concurrency_tests

# The pseudo-terminal suite once under valgrind's leak and memory checks.
# Not the test that forks: its child leaves by _exit() and valgrind counts
# the parent's threads, which the child never had, as leaked.
test-valgrind: build
	valgrind --leak-check=full --error-exitcode=1 --quiet --child-silent-after-fork=yes \
	  $(BUILD)/tests/focus_pty_tests --gtest_filter=-PtyLine.TheOpenIsExclusiveAcrossConnectionsAndProcesses

# SOAK_CALLS calls through every kind of exchange against noisy, split,
# echoing simulators; fails on any failed call or lost result.
soak: build
	$(BUILD)/bench/focus-soak --sim-options "--noise 0.3 --split --echo" --calls $(SOAK_CALLS)

# Speed and allocations per operation, then the latency of each exchange
# over a pseudo-terminal in both wait modes, then the panel's delay under
# load when it is built; not part of the tests.
bench: build
	$(BUILD)/bench/focus_bench
	$(BUILD)/bench/focus_latency
	if [ -f $(BUILD)/tools/panel/libfocusctl_panel.a ] && command -v node >/dev/null; then \
	  node bench/panel_load.mjs $(BUILD)/tools/focusctl; fi

# The native suite built once more, in Release and with Clang: another
# compiler's warnings and optimisations.
test-clang:
	cmake -S . -B $(CLANG_BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DFOCUS_BUILD_TESTS=ON $(WERROR) $(CMAKE_ARGS)
	cmake --build $(CLANG_BUILD) -j $(JOBS)
	ctest --test-dir $(CLANG_BUILD) --output-on-failure -j $(JOBS)

# dist/libfocus1_VERSION_amd64.deb (the shared library), libfocus-dev_...
# (header, static library, pkg-config and CMake files) and focus-tools_...
# (focusctl with its panel, focus-sim, their man pages). A Release build of
# its own, for /usr. The maintainer: DEB_MAINTAINER, by default the packaged
# commit's author.
DEB_MAINTAINER ?= $(shell git log -1 --format='%an <%ae>' 2>/dev/null)
deb:
	cmake -S . -B $(DEB_BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
	  -DFOCUS_BUILD_TESTS=OFF -DFOCUS_BUILD_TOOLS=ON -DFOCUS_BUILD_PANEL=ON -DFOCUS_BUILD_STATIC=ON $(WERROR) $(CMAKE_ARGS)
	cmake --build $(DEB_BUILD) -j $(JOBS)
	scripts/build-debs.sh $(DEB_BUILD) dist "$(DEB_MAINTAINER)"

# Hosts built out of tree against the library as installed (pkg-config, the
# CMake package, the static library), as a subproject, with a compiler alone
# and from the .debs; then Debian's checker on the three packages.
test-install: build deb
	tests/consumer/check_consumers.sh $(BUILD) dist
	lintian --fail-on error,warning dist/libfocus*_$$(dpkg --print-architecture).deb \
	  dist/focus-tools_*_$$(dpkg --print-architecture).deb

# The guided tour against the simulator inside focusctl: every library
# function in turn, with a table of outcomes. Builds only what the tour
# needs, focusctl (it holds the library and the simulator), in a build
# folder of its own optimised for size without debug information: half the
# compile time of the RelWithDebInfo build. focusctl's panel stays out: it
# adds about 50 s (CMAKE_ARGS=-DFOCUS_BUILD_PANEL=ON brings it in).
DEMO_BUILD ?= build-demo
demo: deps-build
	cmake -S . -B $(DEMO_BUILD) -DCMAKE_BUILD_TYPE=MinSizeRel -DFOCUS_BUILD_TESTS=OFF -DFOCUS_BUILD_PANEL=OFF $(WERROR) $(CMAKE_ARGS)
	cmake --build $(DEMO_BUILD) -j $(JOBS) --target focusctl
	$(DEMO_BUILD)/tools/focusctl --sim demo

# The API reference from focus.h into $(DOCS_DIR)/html; every Doxygen
# warning (an export, parameter or result without documentation) fails it.
DOCS_DIR ?= $(BUILD)/docs
FOCUS_VERSION := $(shell sed -n 's/^.define FOCUS_VERSION_STRING "\(.*\)"$$/\1/p' include/focus.h)
.PHONY: docs test-docs
docs:
	@rm -rf $(DOCS_DIR)/html
	FOCUS_VERSION=$(FOCUS_VERSION) FOCUS_DOCS_DIR=$(DOCS_DIR) doxygen docs/Doxyfile
	@echo "API reference: $(DOCS_DIR)/html/index.html"

test-docs: docs
	tests/docs/check_reference.sh $(DOCS_DIR)/html

# The ABI of libfocus.so (the RelWithDebInfo build's, with debug
# information) against the committed description abi/libfocus.abi: added
# exports pass, anything removed or changed fails with abidiff's report.
# After adding exports on purpose: `make abi-baseline` and commit the file.
.PHONY: test-abi abi-baseline
test-abi: build
	tests/abi/check_abi.sh $(BUILD)/libfocus.so.1 abi/libfocus.abi

abi-baseline: build
	scripts/abi-describe.sh $(BUILD)/libfocus.so.1 abi/libfocus.abi

format:
	clang-format -i $$(git ls-files '*.h' '*.cpp' '*.c')

# Rewrites each command's surface in the Python and .NET packages, the
# Pascal unit and the dissector from the command table (a test fails while
# one differs from it).
.PHONY: generate
generate:
	cmake -S . -B $(BUILD) -DFOCUS_BUILD_TESTS=ON $(WERROR) $(CMAKE_ARGS)
	cmake --build $(BUILD) --target describe_commands -j $(JOBS)
	scripts/generate_command_surfaces.py $(BUILD)/tests/description/describe_commands .

# The same files as clang-format would leave them; any difference fails.
.PHONY: format-check
format-check:
	clang-format --dry-run --Werror $$(git ls-files '*.h' '*.cpp' '*.c')

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(WIN64_BUILD) $(WIN32_BUILD) $(CLANG_BUILD) $(DEB_BUILD) $(FUZZ_BUILD) $(TSAN_BUILD) \
	  $(WHEEL_BUILD) $(DEMO_BUILD) build-dotnet dist

# The Python package focusdev: wheels for Linux (library and focus-sim inside)
# and Windows (focus.dll inside) in dist/, built offline with the system's
# setuptools; its tests run from the Linux wheel in a fresh virtual
# environment against the bundled simulator. `make wheel` builds the Linux
# wheel alone, from a Release build of its own with the C++ runtime linked
# in, tagged with the lowest manylinux_X_Y its files allow. Its focusctl
# only reads the tests' captures back: no panel there.
PYTHON ?= /usr/bin/python3
WHEEL_BUILD ?= build-wheel

.PHONY: python wheel test-python
wheel:
	cmake -S . -B $(WHEEL_BUILD) -DCMAKE_BUILD_TYPE=Release -DFOCUS_BUILD_TESTS=OFF -DFOCUS_BUILD_TOOLS=ON \
	  -DFOCUS_BUILD_PANEL=OFF -DFOCUS_STATIC_RUNTIME=ON $(WERROR) $(CMAKE_ARGS)
	cmake --build $(WHEEL_BUILD) -j $(JOBS) --target focus focus-sim focusctl
	PYTHON=$(PYTHON) python/build-wheels.sh dist $(WHEEL_BUILD)

python: wheel windows
	PYTHON=$(PYTHON) python/build-wheels.sh dist $(WHEEL_BUILD) $(WIN64_BUILD) $(WIN32_BUILD)

test-python: python
	PYTHON=$(PYTHON) python/run-tests.sh $(WHEEL_BUILD) dist

# The .NET package Focus: dist/Focus.VERSION.nupkg with the Linux library and
# both focus.dll builds inside; its xunit suite, the package as a host project
# restores it, its Windows DLLs' formats and exports, and the sample.
DOTNET_MISSING := the .NET SDK is not installed (dotnet, version 10; Debian: the dotnet-sdk-10.0 package from Microsoft's package repository)

.PHONY: dotnet dotnet-sdk test-dotnet
dotnet-sdk:
	@command -v dotnet >/dev/null 2>&1 || { echo "make dotnet: $(DOTNET_MISSING)" >&2; exit 1; }

dotnet: dotnet-sdk build windows
	dotnet/build-package.sh $(BUILD) $(WIN64_BUILD) $(WIN32_BUILD) dist

# Without the SDK this fails (through dotnet-sdk) rather than passing unrun.
test-dotnet: dotnet
	dotnet/run-tests.sh $(BUILD) dist
