# Kestro: the two everyday commands.
#   make run       install what is missing, build the program and its tools (not
#                  the tests), start kestro on the bundled model (the headless
#                  driver when there is no display)
#   make test      install what is missing, build, run every test (a window
#                  test that fails under load is run once more; a fault fails twice)
#   make sanitize  the tests built with AddressSanitizer and UBSan
#   make tsan      the window layer's queue and thread tests, the live value cache,
#                  live simulation and closing models during it, under ThreadSanitizer
#   make installer the install wizard with the program's payload (build/kestro-setup)
#                  and the bundle installer's medium (build/bundle-medium/)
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
# them: run whole, on a display.
TSAN_LIVE_TESTS = test_live_cache test_live_sim test_live_rerun test_live_overrides test_live_visible test_sliders test_simulate_window
TSAN_TOOLS = kmt2kmf kesrun bundled_models language_resources kes_test_plugins
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test sanitize tsan bench fuzz clean installer

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target program
	@if [ -n "$$DISPLAY" ]; then \
		cd $(BUILD) && ./kestro "$$PWD/kesread.kmf"; \
	else \
		echo "no display (DISPLAY is not set): simulating the bundled model with the headless driver"; \
		cd $(BUILD) && ./kesrun kesread.kmf --out "$$PWD" --tab kesread.tab && \
		echo "first values (name, then the values at the first save times):" && \
		head -n 5 kesread.tab | cut -f 1-6; \
	fi

test: build
	@cd $(BUILD) && xvfb-run -a ctest --output-on-failure -j $(JOBS) --timeout 600 --repeat until-pass:2

sanitize: deps
	@cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRO_SANITIZE=ON >/dev/null
	@cmake --build $(SAN_BUILD) -j $(JOBS)
	@cd $(SAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan-system.supp UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
		xvfb-run -a ctest --output-on-failure -j $(JOBS) --timeout 900 --repeat until-pass:2

tsan: deps
	@cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRO_TSAN=ON >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TESTS) $(TSAN_LIVE_TESTS) $(TSAN_TOOLS)
	@cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
		ctest --output-on-failure -L winapi_headless -j $(JOBS) --timeout 600
	@cd $(TSAN_BUILD) && for t in $(TSAN_LIVE_TESTS); do \
		echo "tsan: $$t"; \
		TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/tsan-system.supp \
			xvfb-run -a -s "-screen 0 1280x800x24" ./$$t --gtest_brief=1 || exit 1; \
	done

installer: configure
	@cmake --build $(BUILD) -j $(JOBS) --target installer
	@echo "made $(BUILD)/kestro-setup and $(BUILD)/bundle-medium/"

bench: configure
	@cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

fuzz: deps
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
