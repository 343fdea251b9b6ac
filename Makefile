# The two commands a newcomer needs:
#   make demo   -- install what is missing, build the tool and its libraries
#                   (no tests), and run the toolkit's main command
#   make test   -- install what is missing, build, and run every test
#   make install [PREFIX=DIR] -- build the tool and its libraries (no tests),
#                   and install nuv, kesh, the headers and the seed files
#                   under DIR (default ~/nuvantis)
BUILD ?= build
JOBS  ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= $(HOME)/nuvantis
# Compiler warnings stop the build only where asked (ON or OFF); `make test`,
# and so CI, asks. Left empty, the build folder keeps what it was given last.
WERROR ?=
# The tool and what it brings into a root: what `make install` installs.
INSTALLED_TARGETS = nuv legacy_xref source_sweep mvrt nuvhost nuvlib

.PHONY: demo test build build-installed configure deps bench clean install

deps:
	@bash scripts/deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(if $(WERROR),-DNUV_WERROR=$(WERROR)) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The demo runs only the tool and what it brings into a root.
build-installed: configure
	@cmake --build $(BUILD) --target $(INSTALLED_TARGETS) -j $(JOBS)

demo: build-installed
	@bash scripts/demo.sh $(BUILD)

test: WERROR = ON
test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	@bash scripts/deps.sh bench
	@cmake --build $(BUILD) --target nuv_bench -j $(JOBS)
	@$(BUILD)/bin/nuv_bench

# Builds what it installs, none of the test programs or the benchmark.
install: build-installed
	@cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD)
