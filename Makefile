# Two entry points: `make run` and `make test`. Everything else is a step they use.
SHELL := /bin/bash
TARGET ?= local
BUILD := build
CMAKE_BUILD_TYPE ?= Release
JOBS ?= $(shell nproc)

.PHONY: run test deps client host service package package-only dev lint check unit e2e clean

run: deps client host service
	@scripts/run.sh

test: deps client host service
	@scripts/test-all.sh

deps:
	@scripts/install-deps.sh

# The client build: public configuration from config/$(TARGET).env, output in build/client.
client: deps
	@set -a && . config/$(TARGET).env && set +a && npx vite build --logLevel warn

host: client
	@if [ -f host/CMakeLists.txt ]; then \
		cmake -S host -B $(BUILD)/host -DCMAKE_BUILD_TYPE=$(CMAKE_BUILD_TYPE) -DCLIENT_BUILD_DIR=$(CURDIR)/$(BUILD)/client >/dev/null && \
		cmake --build $(BUILD)/host -j $(JOBS); fi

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

# Hot-reloading client against the reference service (start it separately, or use `make run`).
dev: deps
	@set -a && . config/$(TARGET).env && set +a && npx vite dev --host 127.0.0.1

clean:
	rm -rf $(BUILD) .svelte-kit
