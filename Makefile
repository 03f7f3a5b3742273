# Two commands matter: `make run` and `make test`. Everything else is for developers.
BUILD_DIR      ?= build
SANITIZE_DIR   ?= build-sanitize
TSAN_DIR       ?= build-tsan
BUILD_TYPE     ?= RelWithDebInfo
JOBS           ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS    ?=

# The sub-makes of a Makefile generator say nothing about the folders they enter.
MAKEFLAGS += --no-print-directory

# A new build folder uses Ninja where it is installed (scripts/install-deps
# installs it); a folder configured before keeps its generator.
GENERATOR = $$([ -f $(1)/CMakeCache.txt ] || ! command -v ninja >/dev/null 2>&1 || echo "-G Ninja")

VKCHECK = $(BUILD_DIR)/tools/vkcheck/vkcheck
DEMO_MODEL  = examples/demo/model.json
DEMO_CONFIG = examples/demo/config.json

.PHONY: all deps configure build build-demo run test test-sanitize test-tsan test-real-framework bench bench-build clean

all: build

deps:
	@./scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) $(call GENERATOR,$(BUILD_DIR)) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# The demo needs the runner and the bundle it loads (vkcheck depends on it);
# the resources are read from the source tree. The build's output goes to a
# log, shown only when the build fails.
build-demo: configure
	@echo "make run: building vkcheck and the bundle (log: $(BUILD_DIR)/build-demo.log)"
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target vkcheck > $(BUILD_DIR)/build-demo.log 2>&1 || \
	  { tail -n 60 $(BUILD_DIR)/build-demo.log; echo "make run: the build failed; all of it is in $(BUILD_DIR)/build-demo.log" >&2; exit 1; }

# Violations (exit status 1) are the point of the demo; only a real error fails the target.
run: build-demo
	@if [ ! -f $(DEMO_MODEL) ]; then echo "make run: $(DEMO_MODEL) is not there yet; nothing to check"; exit 0; fi; \
	config=; if [ -f $(DEMO_CONFIG) ]; then config="--config $(DEMO_CONFIG)"; fi; \
	$(VKCHECK) $$config $(DEMO_MODEL); rc=$$?; \
	[ $$rc -le 1 ] || exit $$rc

test: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# AddressSanitizer and UndefinedBehaviorSanitizer with clang. The same tree
# builds the libFuzzer targets (their libraries carry the fuzzer's coverage
# as well), so that one build serves both. Assertions stay on; -O1 keeps the
# slowest tests to a fraction of their -O0 time, and line tables are all the
# sanitizers' stack traces need.
SANITIZE_CONFIGURE = CC=clang CXX=clang++ cmake -S . -B $(SANITIZE_DIR) $(call GENERATOR,$(SANITIZE_DIR)) \
  -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" -DKX_SANITIZE=ON -DKX_BUILD_FUZZ=ON $(CMAKE_FLAGS) >/dev/null
test-sanitize: deps
	@$(SANITIZE_CONFIGURE)
	@cmake --build $(SANITIZE_DIR) -j $(JOBS)
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j $(JOBS)

# ThreadSanitizer over the suites that run threads (TSAN_SUITES, folders of
# tests/): the walk over threads and the runner with -j (parallel), the
# edit-time server and --watch (serve), the runner as a program (runner). The
# other suites run on one thread and stay out of this build. Any report fails
# the run. Line tables (-g1) give the reports their lines at a fraction of
# the cost of full debug info; clang, as for test-sanitize, compiles the
# instrumented code in far less time than GCC. The runner's suite goes first:
# its set-up tests install the report consumers (the SARIF Multitool) that
# the others use.
TSAN_SUITES ?= runner parallel serve
test-tsan: deps
	@CC=clang CXX=clang++ cmake -S . -B $(TSAN_DIR) $(call GENERATOR,$(TSAN_DIR)) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" -DKX_TSAN=ON $(CMAKE_FLAGS) >/dev/null
	@if [ -f $(TSAN_DIR)/build.ninja ]; then \
	  cmake --build $(TSAN_DIR) -j $(JOBS) --target $(foreach suite,$(TSAN_SUITES),tests/$(suite)/all); \
	else \
	  for suite in $(TSAN_SUITES); do $(MAKE) -C $(TSAN_DIR)/tests/$$suite -j $(JOBS) || exit 1; done; \
	fi
	@for suite in $(TSAN_SUITES); do \
	  TSAN_OPTIONS="halt_on_error=1 abort_on_error=1 second_deadlock_stack=1 exitcode=66 suppressions=$(PROJECT_DIR)/scripts/tsan.supp" \
	    ctest --test-dir $(TSAN_DIR)/tests/$$suite --output-on-failure --no-tests=error -j $(JOBS) || exit 1; \
	done

# The bundle built against the real CppMicroServices framework (built from its
# release source into REALFW_DIR once, or alone with `make real-framework`):
# the bundle of this build and of the default build loaded in it, and the
# bundle's own tests and the demo tour (scripts/test-real-framework). Skipped,
# with a line that says so, where the source tarball is not there (under
# CI=true that fails).
PROJECT_DIR    := $(patsubst %/,%,$(dir $(abspath $(lastword $(MAKEFILE_LIST)))))
REALFW_DIR     ?= build-realfw
CPPMICROSERVICES_SOURCE = ../shared/third_party/CppMicroServices-3.8.12.tar.xz
# In a linked git worktree the tarball lies beside the main checkout instead.
MAIN_CHECKOUT   = $(shell cd "$(PROJECT_DIR)" && cd "$$(git rev-parse --git-common-dir 2>/dev/null)/.." 2>/dev/null && pwd)
CPPMICROSERVICES_TARBALL ?= $(abspath $(firstword $(wildcard $(PROJECT_DIR)/$(CPPMICROSERVICES_SOURCE) \
                              $(MAIN_CHECKOUT)/$(CPPMICROSERVICES_SOURCE)) $(PROJECT_DIR)/$(CPPMICROSERVICES_SOURCE)))
.PHONY: real-framework
real-framework: deps
	@if [ -f "$(CPPMICROSERVICES_TARBALL)" ]; then ./scripts/build-cppmicroservices "$(CPPMICROSERVICES_TARBALL)" $(REALFW_DIR)/third_party $(JOBS); \
	elif [ "$$CI" = true ]; then echo "real-framework: $(CPPMICROSERVICES_TARBALL) is not there" >&2; exit 1; \
	else echo "real-framework: skipped: $(CPPMICROSERVICES_TARBALL) is not there (set CPPMICROSERVICES_TARBALL)"; fi

test-real-framework: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target kxvkcheck_edittime_orvik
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
	@cmake --build $(BENCH_DIR) -j $(JOBS) --target walk_benchmark vkcheck-genmodel serve_benchmark serve_process_benchmark lsp_benchmark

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
	@echo "make bench: vkcheck serve over pipes, not pinned"
	@$(BENCH_DIR)/bench/serve_process_benchmark

# The edit-time service alone (SERVE_BLOCKS, SERVE_EDITS, SERVE_SUBSYSTEM_RENAMES: see bench/serve_benchmark.cpp;
# SERVE_RENAMES, SERVE_JOBS: bench/serve_process_benchmark.cpp, a client in another process, not pinned;
# LSP_BLOCKS, LSP_EDITS: see bench/lsp_benchmark.cpp).
.PHONY: bench-serve
bench-serve: deps
	@cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DKX_BUILD_BENCH=ON -DKX_BUILD_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BENCH_DIR) -j $(JOBS) --target serve_benchmark serve_process_benchmark lsp_benchmark
	@if command -v taskset >/dev/null 2>&1; then taskset -c $(BENCH_CPU) $(BENCH_DIR)/bench/serve_benchmark && \
	  taskset -c $(BENCH_CPU) $(BENCH_DIR)/bench/lsp_benchmark; \
	else $(BENCH_DIR)/bench/serve_benchmark && $(BENCH_DIR)/bench/lsp_benchmark; fi
	@$(BENCH_DIR)/bench/serve_process_benchmark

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
