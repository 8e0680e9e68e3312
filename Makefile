# Kestrelbox: `make run` builds and starts the instrument, `make test` builds and tests it.
BUILD_DIR ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)
STANDALONE := $(BUILD_DIR)/Kestrelbox_artefacts/Release/Standalone/Kestrelbox
VST3_BUNDLE := $(BUILD_DIR)/Kestrelbox_artefacts/Release/VST3/Kestrelbox.vst3
LV2_BUNDLE := $(BUILD_DIR)/Kestrelbox_artefacts/Release/LV2/Kestrelbox.lv2
DEMO_KIT := $(BUILD_DIR)/demo-kit/Demo.drumkit
# Where `make install` puts the program for one user; the plug-ins go where hosts look for one
# user's plug-ins, ~/.vst3 and ~/.lv2.
PREFIX ?= $(HOME)/.local
# What scripts/setup installs: building alone (the program, the plug-ins and the package) by
# default, and the tests' tool-chain too for `make test`.
SETUP_MODE := build

.PHONY: all setup configure build run test install install-plugins uninstall deb demo bench clean

all: build

setup:
	@scripts/setup $(SETUP_MODE)

configure: setup
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) > /dev/null

build: configure
	@cmake --build $(BUILD_DIR)

run: build
	@if [ -f $(DEMO_KIT) ]; then $(STANDALONE) $(DEMO_KIT); else $(STANDALONE); fi

# The sanitizer builds instrument JUCE too, so they build the engine and its tests only.
SANITIZER_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 \
                   -DKESTRELBOX_BUILD_PLUGIN=OFF -DKESTRELBOX_BUILD_TOOLS=OFF
SYMBOLIZER := /usr/lib/llvm-19/bin/llvm-symbolizer
export ASAN_OPTIONS ?= detect_leaks=1:external_symbolizer_path=$(SYMBOLIZER)
export UBSAN_OPTIONS ?= halt_on_error=1:print_stacktrace=1:external_symbolizer_path=$(SYMBOLIZER)
export TSAN_OPTIONS ?= halt_on_error=1:second_deadlock_stack=1:external_symbolizer_path=$(SYMBOLIZER)

test: SETUP_MODE := test
test: build
	@echo "== tests (release build)"
	@ctest --test-dir $(BUILD_DIR) --no-tests=error --output-on-failure --timeout 1500 -j $(JOBS)
	@echo "== tests under the address and undefined-behaviour sanitizers, with the fuzzers"
	@cmake -S . -B $(BUILD_DIR)-asan $(SANITIZER_FLAGS) -DKESTRELBOX_SANITIZER=address > /dev/null
	@cmake --build $(BUILD_DIR)-asan
	@ctest --test-dir $(BUILD_DIR)-asan --no-tests=error --output-on-failure --timeout 1500 -j $(JOBS)
	@echo "== tests under the thread sanitizer"
	@cmake -S . -B $(BUILD_DIR)-tsan $(SANITIZER_FLAGS) -DKESTRELBOX_SANITIZER=thread > /dev/null
	@cmake --build $(BUILD_DIR)-tsan
	@ctest --test-dir $(BUILD_DIR)-tsan --no-tests=error --output-on-failure --timeout 1500 -j $(JOBS)

# The install rules and the package are in cmake/KestrelboxPackaging.cmake.
install: build
	@packaging/install-for-user.sh $(BUILD_DIR) "$(PREFIX)" "$(HOME)"
	@echo "Installed kestrelbox and kestrelbox-render into $(PREFIX)/bin, the menu entry, icons, kit type,"
	@echo "manual pages and demo kit into $(PREFIX)/share, and the plug-ins into $(HOME)/.vst3 and $(HOME)/.lv2"

install-plugins: install

# Removes what `make install` put in place for this PREFIX and HOME, and nothing else.
uninstall:
	@packaging/uninstall-for-user.sh "$(PREFIX)" "$(HOME)"

deb: build
	@cmake --build $(BUILD_DIR) --target package
	@echo "Package: $$(ls $(BUILD_DIR)/kestrelbox_*.deb)"

demo: build
	@$(BUILD_DIR)/bin/kestrelbox-render --midi $(BUILD_DIR)/demo-kit/DemoGroove.mid --out $(BUILD_DIR)/demo.wav
	@echo "Demo groove rendered to $(BUILD_DIR)/demo.wav"

bench:
	@scripts/setup bench
	@bench/run

clean:
	@rm -rf $(BUILD_DIR) $(BUILD_DIR)-asan $(BUILD_DIR)-tsan
