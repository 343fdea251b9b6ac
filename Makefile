# The two commands a newcomer needs:
#   make demo   -- install what is missing, build, and run the toolkit's main command
#   make test   -- install what is missing, build, and run every test
#   make install [PREFIX=DIR] -- build, and install nuv, kesh and the headers
#                   under DIR (default ~/nuvantis)
BUILD ?= build
JOBS  ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= $(HOME)/nuvantis

.PHONY: demo test build deps bench clean install

deps:
	@bash scripts/deps.sh

build: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

demo: build
	@bash scripts/demo.sh $(BUILD)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	@bash scripts/deps.sh bench
	@cmake --build $(BUILD) --target nuv_bench -j $(JOBS)
	@$(BUILD)/bin/nuv_bench

install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD)
