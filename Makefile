# Two commands matter: `make run` and `make test`. Everything else is for developers.
BUILD_DIR      ?= build
SANITIZE_DIR   ?= build-sanitize
TSAN_DIR       ?= build-tsan
BUILD_TYPE     ?= RelWithDebInfo
JOBS           ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS    ?=

VKCHECK = $(BUILD_DIR)/tools/vkcheck/vkcheck
DEMO_MODEL  = examples/demo/model.json
DEMO_CONFIG = examples/demo/config.json

.PHONY: all deps configure build run test test-sanitize test-tsan test-real-framework bench bench-build clean

all: build

deps:
	@./scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Violations (exit status 1) are the point of the demo; only a real error fails the target.
run: build
	@if [ ! -f $(DEMO_MODEL) ]; then echo "make run: $(DEMO_MODEL) is not there yet; nothing to check"; exit 0; fi; \
	config=; if [ -f $(DEMO_CONFIG) ]; then config="--config $(DEMO_CONFIG)"; fi; \
	$(VKCHECK) $$config $(DEMO_MODEL); rc=$$?; \
	[ $$rc -le 1 ] || exit $$rc

test: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

test-sanitize: deps
	@cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=Debug -DKX_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(SANITIZE_DIR) -j $(JOBS)
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j $(JOBS)

# The whole suite under ThreadSanitizer: the runner and the runtime walk on
# several threads (-j), and any report fails the run.
test-tsan: deps
	@cmake -S . -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_TSAN=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(TSAN_DIR) -j $(JOBS)
	@TSAN_OPTIONS="halt_on_error=1 abort_on_error=1 second_deadlock_stack=1 exitcode=66 suppressions=$(PROJECT_DIR)/scripts/tsan.supp" \
	  ctest --test-dir $(TSAN_DIR) --output-on-failure -j $(JOBS)

# The whole suite once more, built against the real CppMicroServices framework
# (built from its release source into REALFW_DIR once), plus the bundle of
# this build and of the default build loaded in it. Skipped, with a line that
# says so, where the source tarball is not there.
PROJECT_DIR    := $(patsubst %/,%,$(dir $(abspath $(lastword $(MAKEFILE_LIST)))))
REALFW_DIR     ?= build-realfw
CPPMICROSERVICES_SOURCE = ../shared/third_party/CppMicroServices-3.8.12.tar.xz
# In a linked git worktree the tarball lies beside the main checkout instead.
MAIN_CHECKOUT   = $(shell cd "$(PROJECT_DIR)" && cd "$$(git rev-parse --git-common-dir 2>/dev/null)/.." 2>/dev/null && pwd)
CPPMICROSERVICES_TARBALL ?= $(abspath $(firstword $(wildcard $(PROJECT_DIR)/$(CPPMICROSERVICES_SOURCE) \
                              $(MAIN_CHECKOUT)/$(CPPMICROSERVICES_SOURCE)) $(PROJECT_DIR)/$(CPPMICROSERVICES_SOURCE)))
test-real-framework: build
	@BUILD_TYPE=$(BUILD_TYPE) CMAKE_FLAGS="$(CMAKE_FLAGS)" ./scripts/test-real-framework \
	  "$(CPPMICROSERVICES_TARBALL)" $(REALFW_DIR) $(JOBS) $(BUILD_DIR)/plugin/libkxvkcheck_edittime_orvik.so

# Release build; prints Google Benchmark's report and a markdown summary table.
# The one-core tables run pinned to BENCH_CPU with taskset where it exists;
# then the walk over threads runs unpinned, on every core the process may use,
# with a model of BENCH_SCALING_BLOCKS; last the cost of each report format
# and the runner's peak memory per format, with a model of BENCH_REPORT_BLOCKS.
BENCH_DIR ?= build-bench
BENCH_CPU ?= 0
BENCH_SCALING_BLOCKS ?= 100000
BENCH_REPORT_BLOCKS ?= 100000
BENCH_E2E_BLOCKS ?= 1000000
bench-build: deps
	@cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DKX_BUILD_BENCH=ON -DKX_BUILD_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BENCH_DIR) -j $(JOBS) --target walk_benchmark vkcheck-genmodel serve_benchmark

bench: bench-build
	@if command -v taskset >/dev/null 2>&1; then \
	  echo "make bench: pinned to core $(BENCH_CPU) (taskset -c $(BENCH_CPU))"; \
	  taskset -c $(BENCH_CPU) $(BENCH_DIR)/bench/walk_benchmark $(BENCH_ARGS) && \
	  taskset -c $(BENCH_CPU) $(BENCH_DIR)/bench/serve_benchmark; \
	else \
	  echo "make bench: taskset not found; not pinned to a core"; \
	  $(BENCH_DIR)/bench/walk_benchmark $(BENCH_ARGS) && $(BENCH_DIR)/bench/serve_benchmark; \
	fi
	@echo "make bench: the walk over threads, not pinned ($$(nproc) cores available)"
	@$(BENCH_DIR)/bench/walk_benchmark --scaling=$(BENCH_SCALING_BLOCKS)
	@echo "make bench: the report formats and the runner per format, not pinned"
	@$(BENCH_DIR)/bench/walk_benchmark --reports=$(BENCH_REPORT_BLOCKS)
	@echo "make bench: the runner as a process over threads, 10^5 and BENCH_E2E_BLOCKS blocks, not pinned"
	@$(BENCH_DIR)/bench/walk_benchmark --end-to-end=$(BENCH_E2E_BLOCKS)

# The edit-time service alone (SERVE_BLOCKS, SERVE_EDITS, SERVE_SUBSYSTEM_RENAMES: see bench/serve_benchmark.cpp).
.PHONY: bench-serve
bench-serve: deps
	@cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DKX_BUILD_BENCH=ON -DKX_BUILD_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BENCH_DIR) -j $(JOBS) --target serve_benchmark
	@if command -v taskset >/dev/null 2>&1; then taskset -c $(BENCH_CPU) $(BENCH_DIR)/bench/serve_benchmark; \
	else $(BENCH_DIR)/bench/serve_benchmark; fi

# libFuzzer targets of the loaders and of the whole walk (clang). fuzz-build
# builds them; fuzz runs every target (or those of FUZZ_TARGETS) at once for
# FUZZ_SECONDS on FUZZ_JOBS cores (all of them unless told), fuzz-smoke every
# target on one core each. The corpus grows under $(FUZZ_DIR)/fuzz/work from
# run to run.
FUZZ_DIR     ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_TARGETS ?=
.PHONY: fuzz fuzz-build fuzz-smoke
fuzz-build: deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_BUILD_FUZZ=ON -DKX_BUILD_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target kx_fuzzers

fuzz: fuzz-build
	@./fuzz/smoke.sh $(FUZZ_DIR) $(FUZZ_SECONDS) $(FUZZ_JOBS) $(FUZZ_TARGETS)

fuzz-smoke: fuzz-build
	@./fuzz/smoke.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

clean:
	@rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(TSAN_DIR) $(BENCH_DIR) $(REALFW_DIR)
