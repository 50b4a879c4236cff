# The two commands: `make run` and `make test`. Both set the machine up first.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)

# Debian packages the build, the program and the tests need.
APT_PACKAGES := build-essential cmake ninja-build pkg-config git \
  libboost1.81-dev libcurl4-openssl-dev libfmt-dev nlohmann-json3-dev \
  libsimdjson-dev libhwy-dev libicu-dev libhowardhinnant-date-dev tzdata libgtest-dev libbenchmark-dev liberfa-dev \
  libgtk-3-dev libwebkit2gtk-4.1-dev clang-format libclang-rt-14-dev xvfb xauth x11-utils xdotool imagemagick \
  chromium python3 python3-sgp4 python3-skyfield python3-erfa python3-ephem nodejs curl \
  file lintian desktop-file-utils appstream libhamlib-dev libhamlib-utils poppler-utils \
  python3-icalendar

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

# The C++ tests again under AddressSanitizer and UBSan, and the libFuzzer harnesses, in one
# build folder: its libraries are compiled once (at -O1, with the fuzzers' edge coverage) and
# linked by both. Only the tests of code that handles outside input or shares memory between
# threads (the server, the feed, the compute pool, the stream, the parsers) are built and run
# there: the sanitizer build compiles about twice as slowly, and CI has 2 cores. Both targets
# configure the folder alike, so whichever runs second builds only its own programs.
ASAN_DIR ?= build-asan
ASAN_CONFIGURE = cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVANE_SANITIZE=ON -DORVANE_FUZZ=ON -DORVANE_WERROR=$(WERROR)
SANITIZE_TESTS := server_test backend_test router_test static_files_test tle_fetch_test \
  tle_refresh_test compute_pool_test passes_endpoint_test sky_stream_test star_catalog_test \
  json_writer_test utf8_lossy_test fair_rw_lock_test tle_text_test sky_at_test utc_query_test \
  foreign_thread_test omm_test source_schedule_test search_cancel_test station_plan_test \
  radio_endpoint_test station_settings_test doppler_test tracker_test ical_writer_test \
  downloads_test
test-sanitize:
	$(ASAN_CONFIGURE)
	cmake --build $(ASAN_DIR) -j $(JOBS) --target $(SANITIZE_TESTS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/app/tests/lsan.supp \
	  ctest --test-dir $(ASAN_DIR) --output-on-failure -j $(JOBS) \
	  -E '_NOT_BUILT$$|^server_binary$$|^desktop_window$$|^server_options$$|^server_sightings$$|^server_world$$|^server_stop$$|^package$$|^settings_restart$$|^station$$|^permission_glue_window$$'

# Each libFuzzer harness under fuzz/ for FUZZ_SECONDS, from its committed seeds
# (fuzz/corpus/NAME); what it finds on the way stays in the build folder. A harness runs on
# one core, so JOBS of them run side by side, each still with a core of its own.
FUZZ_SECONDS ?= 30
FUZZERS := tle star_catalog observer_json http_head ical
test-fuzz:
	$(ASAN_CONFIGURE)
	cmake --build $(ASAN_DIR) -j $(JOBS) --target $(addsuffix _fuzz,$(FUZZERS))
	@$(MAKE) --no-print-directory -j $(JOBS) $(addprefix fuzz-run-,$(FUZZERS))

fuzz-run-%:
	@mkdir -p $(ASAN_DIR)/corpus/$* $(ASAN_DIR)/crashes/$*
	@echo "fuzz: $* for $(FUZZ_SECONDS) s"
	@$(ASAN_DIR)/bin/$*_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 \
	  -print_final_stats=1 -artifact_prefix=$(ASAN_DIR)/crashes/$*/ \
	  $(ASAN_DIR)/corpus/$* fuzz/corpus/$* 2>$(ASAN_DIR)/$*.log \
	  || { tail -40 $(ASAN_DIR)/$*.log; exit 1; }
	@grep -E '^stat::number_of_executed_units' $(ASAN_DIR)/$*.log | sed 's/^/fuzz: $*: /'

test-page:
	cd frontend && npm test

test-e2e:
	BUILD_DIR=$(BUILD_DIR) e2e/run.sh

# Every C++ file as the committed .clang-format has it, and the page as prettier and
# svelte-check want it.
CXX_SOURCES = git ls-files -z '*.cpp' '*.hpp' '*.h'

lint:
	@$(CXX_SOURCES) | xargs -0 clang-format --dry-run -Werror
	@cd frontend && npm run --silent lint
	@echo "lint: clean"

format:
	@$(CXX_SOURCES) | xargs -0 clang-format -i
	@cd frontend && npm run --silent format

# The Debian package $(BUILD_DIR)/orvane_<version>_<arch>.deb: only what it ships is built.
package: setup
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target orvane_shipped
	cd $(BUILD_DIR) && umask 022 && cpack --config CPackConfig.cmake

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR)
