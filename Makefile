# The two commands: `make run` and `make test`. Both set the machine up first.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)

# Debian packages the build, the program and the tests need.
APT_PACKAGES := build-essential cmake ninja-build pkg-config git \
  libboost1.81-dev libcurl4-openssl-dev libfmt-dev nlohmann-json3-dev \
  libsimdjson-dev libicu-dev libhowardhinnant-date-dev tzdata libgtest-dev libbenchmark-dev \
  libgtk-3-dev libwebkit2gtk-4.1-dev clang-format libclang-rt-14-dev xvfb xauth x11-utils xdotool imagemagick \
  chromium python3 python3-sgp4 python3-skyfield nodejs curl \
  file lintian desktop-file-utils appstream

.PHONY: setup build run test test-cpp test-page test-e2e test-sanitize test-fuzz lint format package clean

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
	$(MAKE) --no-print-directory lint test-cpp test-page test-e2e test-sanitize test-fuzz

test-cpp:
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# The C++ tests again under AddressSanitizer and UBSan, in a build folder of their own. Only
# the tests of code that handles outside input or shares memory between threads (the server,
# the feed, the compute pool, the stream, the parsers): the sanitizer build compiles about
# twice as slowly, and CI has 2 cores.
ASAN_DIR ?= build-asan
SANITIZE_TESTS := server_test backend_test tle_fetch_test tle_refresh_test compute_pool_test \
  passes_endpoint_test sky_stream_test star_catalog_test json_writer_test utf8_lossy_test \
  fair_rw_lock_test tle_text_test sky_at_test
test-sanitize:
	cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_SANITIZE=ON \
	  -DORVANE_WERROR=$(WERROR)
	cmake --build $(ASAN_DIR) -j $(JOBS) --target $(SANITIZE_TESTS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN_DIR) --output-on-failure -j $(JOBS) \
	  -E '_NOT_BUILT$$|^server_binary$$|^desktop_window$$|^server_options$$|^server_sightings$$|^package$$|^settings_restart$$|^permission_glue_window$$'

# Each libFuzzer harness under fuzz/ for FUZZ_SECONDS, from its committed seeds
# (fuzz/corpus/NAME); what it finds on the way stays in the build folder.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 30
FUZZERS := tle star_catalog observer_json http_head
test-fuzz:
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_FUZZ=ON
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target $(addsuffix _fuzz,$(FUZZERS))
	@for f in $(FUZZERS); do \
	  mkdir -p $(FUZZ_DIR)/corpus/$$f $(FUZZ_DIR)/crashes/$$f; \
	  echo "fuzz: $$f for $(FUZZ_SECONDS) s"; \
	  $(FUZZ_DIR)/bin/$${f}_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 \
	    -print_final_stats=1 -artifact_prefix=$(FUZZ_DIR)/crashes/$$f/ \
	    $(FUZZ_DIR)/corpus/$$f fuzz/corpus/$$f 2>$(FUZZ_DIR)/$$f.log \
	    || { tail -40 $(FUZZ_DIR)/$$f.log; exit 1; }; \
	  grep -E '^stat::number_of_executed_units' $(FUZZ_DIR)/$$f.log; \
	done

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
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(FUZZ_DIR)
