# Two entry points: `make run` and `make test`. Everything else is a step they use.
SHELL := /bin/bash
TARGET ?= local
BUILD := build
CMAKE_BUILD_TYPE ?= Release
JOBS ?= $(shell nproc)

.PHONY: run test deps client host service windows package package-only sanitize test-sanitize dev lint check unit e2e clean

run: deps client host service windows
	@scripts/run.sh

test: deps client host service windows
	@scripts/test-all.sh

deps:
	@scripts/install-deps.sh

# The client build: public configuration from config/$(TARGET).env, output in build/client.
# `svelte-kit sync` first writes .svelte-kit/tsconfig.json, which tsconfig.json extends: without it a
# first build of a fresh clone warns that the file is missing.
client: deps
	@set -a && . config/$(TARGET).env && set +a && npx svelte-kit sync && npx vite build --logLevel warn

host: client
	@if [ -f host/CMakeLists.txt ]; then \
		cmake -S host -B $(BUILD)/host -DCMAKE_BUILD_TYPE=$(CMAKE_BUILD_TYPE) -DCLIENT_BUILD_DIR=$(CURDIR)/$(BUILD)/client >/dev/null && \
		cmake --build $(BUILD)/host -j $(JOBS); fi

# The Windows host, cross-built with mingw-w64 in build/windows: brennavox.exe, brennavox-setup.exe
# and its tests (under wine). The two NuGet kits it compiles against are restored there once.
windows: client
	@if [ -f host/cmake/mingw-w64-x86_64.cmake ]; then \
		cmake -S host -B $(BUILD)/windows -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/host/cmake/mingw-w64-x86_64.cmake \
			-DCMAKE_BUILD_TYPE=$(CMAKE_BUILD_TYPE) -DCLIENT_BUILD_DIR=$(CURDIR)/$(BUILD)/client >/dev/null && \
		cmake --build $(BUILD)/windows -j $(JOBS); fi

service: deps
	@if [ -f service/CMakeLists.txt ]; then \
		cmake -S service -B $(BUILD)/service -DCMAKE_BUILD_TYPE=$(CMAKE_BUILD_TYPE) >/dev/null && \
		cmake --build $(BUILD)/service -j $(JOBS); fi

# The Debian package of the desktop client (build/package/brennavox_<version>_<arch>.deb), made
# with CPack from the release build of the host.
package: host
	@$(MAKE) --no-print-directory package-only
package-only:
	@cd $(BUILD)/host && cpack -G DEB -B $(CURDIR)/$(BUILD)/package >/dev/null && \
		ls $(CURDIR)/$(BUILD)/package/*.deb

# Host and service with AddressSanitizer and UndefinedBehaviorSanitizer (leaks included) in
# build/sanitize; `make test-sanitize` runs both CTest suites there (the window tests under Xvfb as in
# `make test`). Leaks of the system's GTK/WebKit/GLib stacks are suppressed in scripts/sanitize/.
# The sanitized window runs several times slower: its scenarios' time limits are stretched by this.
# Warnings stay warnings there: GCC's instrumentation brings false positives of its own
# (-Wmaybe-uninitialized), which the ordinary build, where they are errors, does not have.
SANITIZE_TIMEOUT_SCALE ?= 4
SANITIZE_FLAGS := -g -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
export ASAN_OPTIONS ?= detect_leaks=1:check_initialization_order=1:strict_init_order=1
export LSAN_OPTIONS ?= suppressions=$(CURDIR)/scripts/sanitize/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS ?= print_stacktrace=1:halt_on_error=1

sanitize: client
	@cmake -S host -B $(BUILD)/sanitize/host -DCMAKE_BUILD_TYPE=Release -DCLIENT_BUILD_DIR=$(CURDIR)/$(BUILD)/client \
		-DBRENNAVOX_BENCH=OFF -DBRENNAVOX_HARDENING=OFF -DBRENNAVOX_WERROR=OFF -DBRENNAVOX_TIMEOUT_SCALE=$(SANITIZE_TIMEOUT_SCALE) -DCMAKE_C_FLAGS="$(SANITIZE_FLAGS)" -DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS)" >/dev/null && \
		cmake --build $(BUILD)/sanitize/host -j $(JOBS)
	@cmake -S service -B $(BUILD)/sanitize/service -DCMAKE_BUILD_TYPE=Release -DBRENNAVOX_HARDENING=OFF -DBRENNAVOX_WERROR=OFF \
		-DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS)" >/dev/null && \
		cmake --build $(BUILD)/sanitize/service -j $(JOBS)

test-sanitize: sanitize
	@scripts/test-sanitize.sh

# Hot-reloading client against the reference service (start it separately, or use `make run`).
dev: deps
	@set -a && . config/$(TARGET).env && set +a && npx vite dev --host 127.0.0.1

clean:
	rm -rf $(BUILD) .svelte-kit
