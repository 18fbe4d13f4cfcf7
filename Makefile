# Kestro: the two everyday commands.
#   make run       install what building and running need when missing, build
#                  the program and what it needs at run time (not the tests),
#                  start kestro on the bundled model (the headless driver
#                  when there is no display)
#   make program   the same without starting it
#   make test      install what is missing (the test-only packages too),
#                  build everything (a compiler warning fails the build:
#                  KESTRO_WERROR), run every test (a test that
#                  fails is run once more; a fault fails twice) and list the
#                  tests that passed only on that retry (also in
#                  build/retried-tests.txt): each is a fault to find
#   make sanitize  the tests built with AddressSanitizer and UBSan
#   make sanitize-core  the headless core's tests (runtime, model, engine, run
#                  data and exchange, analysis, the command language, the
#                  installers' logic) and every fuzz corpus replayed, built with
#                  AddressSanitizer and UBSan: the part of make sanitize CI runs
#   make tsan      the window layer's queue and thread tests, the live value cache,
#                  live simulation and closing models during it, the screens'
#                  timers and the screen window with its runs, under ThreadSanitizer
#   make installer the install wizard with the program's payload (build/kestro-setup)
#                  and the bundle installer's medium (build/bundle-medium/)
#   make test-whole  run every test binary whole as one process, its tests
#                  shuffled (SEED=N repeats an order; each binary on a display
#                  of its own pool): shows tests that pass alone but not
#                  after others, and fails a run that wrote into the build
#                  folder (outside the test homes and logs); not part of
#                  make test
#   make bench     build and run the benchmarks
#   make fuzz      build the fuzz targets (clang, libFuzzer) and run each
#                  for FUZZ_SECONDS; new inputs go to build-fuzz/corpus,
#                  failing ones to build-fuzz/found; a target's own fuzzer
#                  options are in tests/fuzz/flags/<target>, FUZZ_FLAGS adds
#                  more for every target

BUILD ?= build
SAN_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 300
FUZZ_FLAGS ?=
TSAN_BUILD ?= build-tsan
TSAN_TESTS = test_handles test_message_queue test_timers test_ui_calls test_window_classes test_pure_helpers
# Live simulation, simulating from the main window and closing models during
# them, the screens' timers, and a screen shown (by the command thread) and
# used while it runs: run whole, on a display.
TSAN_LIVE_TESTS = test_live_cache test_live_sim test_live_rerun test_live_overrides test_live_visible test_sliders \
	test_simulate_window test_custom_timers test_screen_window
TSAN_TOOLS = kmt2kmf kesrun bundled_models language_resources kes_test_plugins
JOBS ?= $(shell nproc)
SEED ?= $(shell date +%s%N | cut -c 10-14)

# Sanitizer reports stop the test that makes them; leaks inside the
# system's own libraries are not ours.
SAN_ENV = ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan-system.supp \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# Runs ctest in the build folder $(1) with the options $(2) and the
# environment $(3), with a virtual display for each of the $(JOBS) test
# slots (window tests side by side share no pointer or focus). A test that
# fails runs once more; the tests that passed only on that retry are listed
# at the end and kept in $(1)/retried-tests.txt. Each test binary runs with
# a home of its own, emptied first (test-homes/NAME); the run fails when a
# test wrote the settings file there instead of in a home it made.
# Otherwise the status is ctest's.
define run_tests
cd $(1) && rm -f retried-tests.txt && find test-homes -mindepth 2 -delete && \
	{ $(3) $(CURDIR)/devtools/test_displays $(JOBS) displays.json \
	ctest --resource-spec-file displays.json --output-on-failure --repeat until-pass:2 \
	--output-log ctest-console.log $(2); status=$$?; \
	python3 $(CURDIR)/devtools/retried_tests.py ctest-console.log | tee retried-tests.txt; \
	for home in test-homes/*/; do if [ -e "$$home.kesread" ]; then status=1; \
		echo "$$(basename $$home) wrote the settings of the home ctest gave it: its tests should use a home of their own"; \
	fi; done; exit $$status; }
endef

.PHONY: deps test-deps program-configure configure build program run test test-whole sanitize-configure sanitize \
	sanitize-core tsan bench fuzz clean installer

deps:
	@scripts/install-deps

test-deps:
	@scripts/install-deps --test

# A build folder is configured once; afterwards the build itself runs cmake
# again when a CMakeLists.txt or a folder's list of sources changes. The
# first configure leaves the tests out when make run makes it (they are
# most of the configure time); make test turns them on, and with them
# warnings as errors (KESTRO_WERROR: a user's make run still gets the
# program from a compiler that warns of something new). Both stay on; the
# changed flag compiles the program's objects once more.
CONFIGURE = cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release

program-configure: deps
	@[ -f $(BUILD)/build.ninja ] || $(CONFIGURE) -DBUILD_TESTING=OFF >/dev/null

configure: test-deps
	@if [ ! -f $(BUILD)/build.ninja ] || grep -q '^BUILD_TESTING:BOOL=OFF' $(BUILD)/CMakeCache.txt || \
		! grep -q '^KESTRO_WERROR:BOOL=ON' $(BUILD)/CMakeCache.txt; then \
		$(CONFIGURE) -DBUILD_TESTING=ON -DKESTRO_WERROR=ON >/dev/null; fi

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

program: program-configure
	@cmake --build $(BUILD) -j $(JOBS) --target program

run: program
	@if [ -n "$$DISPLAY" ]; then \
		cd $(BUILD) && ./kestro "$$PWD/kesread.kmf"; \
	else \
		echo "no display (DISPLAY is not set): simulating the bundled model with the headless driver"; \
		cd $(BUILD) && ./kesrun kesread.kmf --out "$$PWD" --tab kesread.tab && \
		echo "first values (name, then the values at the first save times):" && \
		head -n 5 kesread.tab | cut -f 1-6; \
	fi

test: build
	@$(call run_tests,$(BUILD),-j $(JOBS) --timeout 600)

# Each binary whole, its tests shuffled with SEED, JOBS side by side (each
# with a home of its own under whole-homes/, its output in whole-tests/).
test-whole: build
	@cd $(BUILD) && $(CURDIR)/devtools/test_displays $(JOBS) whole-displays.json \
		python3 $(CURDIR)/devtools/whole_tests.py . whole-displays.json --seed $(SEED) --jobs $(JOBS)

sanitize-configure: test-deps
	@cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRO_SANITIZE=ON -DKESTRO_WERROR=ON >/dev/null

sanitize: sanitize-configure
	@cmake --build $(SAN_BUILD) -j $(JOBS)
	@$(call run_tests,$(SAN_BUILD),-j $(JOBS) --timeout 900,$(SAN_ENV))

# The core's tests carry the labels the build lists in core-test-labels.
sanitize-core: sanitize-configure
	@cmake --build $(SAN_BUILD) -j $(JOBS) --target core_tests
	@$(call run_tests,$(SAN_BUILD),-L "$$(cat core-test-labels)" -j $(JOBS) --timeout 900,$(SAN_ENV))

tsan: test-deps
	@cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRO_TSAN=ON >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TESTS) $(TSAN_LIVE_TESTS) $(TSAN_TOOLS)
	@cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
		ctest --output-on-failure -L winapi_headless -j $(JOBS) --timeout 600
	@cd $(TSAN_BUILD) && for t in $(TSAN_LIVE_TESTS); do \
		echo "tsan: $$t"; \
		TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/tsan-system.supp \
			xvfb-run -a -s "-screen 0 1280x800x24" ./$$t --gtest_brief=1 || exit 1; \
	done

installer: program-configure
	@cmake --build $(BUILD) -j $(JOBS) --target installer
	@echo "made $(BUILD)/kestro-setup and $(BUILD)/bundle-medium/"

bench: configure
	@cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

fuzz: test-deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRO_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)
	@for t in $(FUZZ_BUILD)/fuzz/fuzz_*; do \
		n=$$(basename $$t); mkdir -p $(FUZZ_BUILD)/corpus/$$n $(FUZZ_BUILD)/found; \
		echo "fuzz: $$n for $(FUZZ_SECONDS) s"; \
		flags=$$(grep -v '^#' tests/fuzz/flags/$$n 2>/dev/null); \
		$$t -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 $$flags $(FUZZ_FLAGS) \
			-artifact_prefix=$(FUZZ_BUILD)/found/$$n- $(FUZZ_BUILD)/corpus/$$n tests/fuzz/corpus/$$n || exit 1; \
	done

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
