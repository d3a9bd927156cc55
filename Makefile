# Front door. `make` builds, `make check` installs what is missing, builds and runs every
# test, `make demo` runs the terminal client against the local service, `make bench`
# runs the benchmarks, `make install` installs the programs, manual pages, desktop entry,
# icons and AppStream metadata, `make package` builds the two Debian packages,
# `make fuzz` builds the libFuzzer harnesses with clang and runs each for FUZZ_SECONDS,
# `make tsan` runs the threaded tests under ThreadSanitizer.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
CTEST_FLAGS ?=
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 180
TSAN_BUILD ?= build-tsan

.PHONY: all build deps configure check demo bench install package fuzz tsan clean

all: build

deps:
	bash scripts/install-deps.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

configure: $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

check: deps
	$(MAKE) build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_FLAGS)

demo: deps
	$(MAKE) build
	bash scripts/demo.sh $(BUILD)

bench: deps
	$(MAKE) build
	bash scripts/bench.sh $(BUILD)

# Honours DESTDIR and PREFIX (default /usr/local).
install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

# tunora-tui_<version>_<arch>.deb and tunora_<version>_<arch>.deb in $(BUILD)
# (docs/packaging.md).
package: build
	cd $(BUILD) && cpack -G DEB

# Its own clang build with AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer.
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DTUNORA_BUILD_FUZZ=ON -DTUNORA_SANITIZE=address,undefined \
	  -DTUNORA_BUILD_BENCH=OFF
	cmake --build $(FUZZ_BUILD) --target fuzzers -j $(JOBS)
	bash scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Its own ThreadSanitizer build; runs the tests of the threaded parts (request pool, cover
# loaders, player thread, the desktop program's updater and download threads), then the
# player's sound tests (real PulseAudio).
tsan: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTUNORA_SANITIZE=thread \
	  -DTUNORA_BUILD_BENCH=OFF -DTUNORA_BUILD_DESKTOP=ON
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	JOBS=$(JOBS) bash scripts/tsan.sh $(TSAN_BUILD)

clean:
	rm -rf $(BUILD) build-sanitize $(FUZZ_BUILD) $(TSAN_BUILD)
