# The two commands: `make run` and `make test`. Both set the machine up first.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)

# Debian packages the build, the program and the tests need.
APT_PACKAGES := build-essential cmake ninja-build pkg-config git \
  libboost1.81-dev libcurl4-openssl-dev libfmt-dev nlohmann-json3-dev \
  libsimdjson-dev libicu-dev libgtest-dev libbenchmark-dev \
  libgtk-3-dev libwebkit2gtk-4.1-dev clang-format xvfb xauth x11-utils xdotool imagemagick \
  chromium python3 python3-sgp4 python3-skyfield nodejs curl \
  file lintian desktop-file-utils appstream

.PHONY: setup build run test test-cpp test-page test-e2e lint format package clean

setup:
	@tools/setup.sh $(APT_PACKAGES)

# -Werror is on for `make test` (and CI), off for `make run`, so a newer compiler's new
# warning never stops someone from running the program.
WERROR ?= OFF

build: setup
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DORVANE_WERROR=$(WERROR)
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	cd $(BUILD_DIR)/bin && ./$(shell test -x $(BUILD_DIR)/bin/orvane && echo orvane || echo orvane-server)

test: WERROR = ON
test: build
	$(MAKE) --no-print-directory lint test-cpp test-page test-e2e

test-cpp:
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

test-page:
	@if [ -f frontend/package.json ]; then cd frontend && npm test; else echo "no page yet"; fi

test-e2e:
	@if [ -x e2e/run.sh ]; then BUILD_DIR=$(BUILD_DIR) e2e/run.sh; else echo "no end-to-end tests yet"; fi

# Every C++ file as the committed .clang-format has it, and the page as prettier and
# svelte-check want it.
CXX_SOURCES = git ls-files -z '*.cpp' '*.hpp' '*.h'

lint:
	@$(CXX_SOURCES) | xargs -0 clang-format --dry-run -Werror
	@if grep -q '"lint"' frontend/package.json; then cd frontend && npm run --silent lint; fi
	@echo "lint: clean"

format:
	@$(CXX_SOURCES) | xargs -0 clang-format -i
	@if grep -q '"format"' frontend/package.json; then cd frontend && npm run --silent format; fi

# The Debian package $(BUILD_DIR)/orvane_<version>_<arch>.deb: only what it ships is built.
package: setup
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target orvane_shipped
	cd $(BUILD_DIR) && umask 022 && cpack --config CPackConfig.cmake

clean:
	rm -rf $(BUILD_DIR)
