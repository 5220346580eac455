# The two commands: `make run` starts the app, `make test` builds and runs every test. Each installs what is
# missing and configures build/ first.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: run test build configure deps clean sandbox bench

deps:
	@scripts/install-deps

configure: deps
	@if [ ! -f $(BUILD)/build.ninja ]; then cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null; fi

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# `make run` builds only what it starts: the app (with its bundle and transport library) and the sandbox.
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target kolumta kolumta-sandbox
	@scripts/run-app $(BUILD)

test: build
	@cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# Every benchmark of bench/, one after the other, and one table of their goals (bench/run-all). The benchmark
# programs are not part of the default build: `make test` does not wait for them.
bench: build
	@cmake --build $(BUILD) -j $(JOBS) --target kolumta_benchmarks
	@bench/run-all $(BUILD)

# The sandbox school service alone, on a free port; its data stays in $(BUILD)/sandbox-data between runs.
sandbox: configure
	@cmake --build $(BUILD) -j $(JOBS) --target kolumta-sandbox
	@$(BUILD)/sandbox/kolumta-sandbox --port $${PORT:-0} --data-dir $(BUILD)/sandbox-data

clean:
	rm -rf $(BUILD)
