# The two commands a new user needs: `make demo` and `make test`.
BUILD      ?= build
TEST_BUILD ?= build-test
JOBS       ?= $(shell nproc)
PREFIX     ?= /usr/local
CMAKE_TEST_FLAGS ?=

.PHONY: all deps build test demo demo-zrvo demo-install install clean bench fuzz

all: build

deps:
	@./scripts/deps.sh

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DZORVO_TESTS=OFF >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: deps
	@cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug $(CMAKE_TEST_FLAGS) >/dev/null
	@cmake --build $(TEST_BUILD) -j $(JOBS)
	@cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS)

# The demo machine holds infected specimens, so the scanner's 253 is the
# expected ending; any other status fails the target.
demo: build
	@./demo/run.sh $(BUILD) || [ $$? -eq 253 ]

# The menu program on the same machine, headless: a scan of C: and its report.
demo-zrvo: build
	@./demo/run_zrvo.sh $(BUILD)

# Install onto C:, restart, the sensor, uninstall, and the rescue restore.
demo-install: build
	@./demo/run_install.sh $(BUILD)

bench: deps
	@./bench/run.sh

# make fuzz SECONDS=N runs every fuzz target for N seconds.
SECONDS ?= 60
fuzz: deps
	@./tests/fuzz/run.sh $(SECONDS)

install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

# A Debian package of the Release build: $(BUILD)/zorvo_VERSION_ARCH.deb.
.PHONY: deb
deb: build
	@cd $(BUILD) && cpack -G DEB >/dev/null && ls $$PWD/zorvo_*.deb

clean:
	rm -rf $(BUILD) $(TEST_BUILD)
