# Two commands on a fresh Debian 12 machine: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
VERSION := $(shell grep -m1 '^project.vocaria ' CMakeLists.txt | grep -o ' [0-9][0-9.]* ' | tr -d ' ')

# `make run LOCAL_SERVICE=1` points the app and its pages at the local test dictation service
# (tests/service) on 127.0.0.1:$(LOCAL_SERVICE_PORT), so it can be tried without an account.
LOCAL_SERVICE_PORT ?= 8765
ifdef LOCAL_SERVICE
export VOCARIA_API_BASE = http://127.0.0.1:$(LOCAL_SERVICE_PORT)/api/v1
export VOCARIA_LOCAL_SERVICE_PORT = $(LOCAL_SERVICE_PORT)
endif

.PHONY: all deps deps-test app build ui run test sanitize fuzz bench bench-smoke format format-check clean package FORCE

all: build

# `make run` and the package need the app's packages only; the test targets need the test list too.
deps:
	@./scripts/install-deps app

deps-test:
	@./scripts/install-deps test

ui/node_modules: ui/package-lock.json
	cd ui && npm ci --no-audit --no-fund
	@touch ui/node_modules

# The pages are built again only when a file they are made from changed, or the service address baked
# into them (VOCARIA_API_BASE) did: an unchanged tree keeps ui/dist as it is, so the asset table is not
# packed again and CMake's globs of ui/dist see the same files.
UI_INPUTS := $(shell find ui -path ui/node_modules -prune -o -path ui/dist -prune -o -path ui/dist-host -prune \
               -o -type f ! -name '*.test.ts' ! -name '*.test.tsx' -print) config/service.json
$(BUILD)/pages-api-base: FORCE
	@mkdir -p $(BUILD)
	@echo '$(VOCARIA_API_BASE)' | cmp -s - $@ || echo '$(VOCARIA_API_BASE)' >$@

$(BUILD)/pages.stamp: $(UI_INPUTS) $(BUILD)/pages-api-base $(if $(wildcard ui/dist/index.html),,FORCE) | ui/node_modules
	cd ui && npm run --silent build
	@touch $@

ui: $(BUILD)/pages.stamp

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

# The app alone (and the asset packer it is made with).
app: deps ui $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target vocaria

# Everything: the app, the tools, the tests and the benchmarks. A build folder configured before the
# test libraries were installed (by `make run`) is configured again to take the tests in.
build: deps-test ui $(BUILD)/CMakeCache.txt
	@grep -q '^VOCARIA_TESTS_CONFIGURED:INTERNAL=ON' $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

run: app
	./scripts/run-app

test: build
	./tests/run $(BUILD)

# The unit tests once under ThreadSanitizer and once under AddressSanitizer with UndefinedBehaviorSanitizer.
sanitize: deps-test
	./tests/run-sanitized

# build/vocaria_<version>_<arch>.deb, checked with lintian; install it with
# `apt install ./build/vocaria_<version>_<arch>.deb`. The packaged program is built on its own, in
# $(PACKAGE_BUILD), with Debian's build flags (dpkg-buildflags: fortified functions, stack protector,
# read-only relocations, immediate binding) and without the tests.
PACKAGE_BUILD ?= $(BUILD)/package
# Immediate binding costs the start-up nothing measurable (bench/host_startup.sh: start-to-overlay
# median 3549 ms with it, 3647 ms without, 15 starts each on a loaded machine), so the package has it:
# with it the whole relocation table is read-only once the program runs.
export DEB_BUILD_MAINT_OPTIONS ?= hardening=+bindnow
package: ui
	@./scripts/install-deps packaging
	cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=None -DVOCARIA_TESTS=OFF \
	  -DCMAKE_C_FLAGS="$$(dpkg-buildflags --get CPPFLAGS) $$(dpkg-buildflags --get CFLAGS)" \
	  -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CPPFLAGS) $$(dpkg-buildflags --get CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)" $(CMAKE_FLAGS)
	cmake --build $(PACKAGE_BUILD) -j $(JOBS) --target vocaria
	cd $(PACKAGE_BUILD) && cpack -G DEB -B $(abspath $(BUILD))
	lintian --fail-on error --info $(BUILD)/vocaria_$(VERSION)_$$(dpkg --print-architecture).deb
	appstreamcli validate --no-net --pedantic $(PACKAGE_BUILD)/packaging/stage/com.vocaria.desktop.metainfo.xml
	desktop-file-validate $(PACKAGE_BUILD)/packaging/stage/com.vocaria.desktop.desktop

# Every fuzz target for FUZZ_SECONDS (default 30), a few at a time; a finding fails and joins the corpus.
FUZZ_SECONDS ?= 30
fuzz: deps-test
	FUZZ_SECONDS=$(FUZZ_SECONDS) ./tests/fuzz/run

bench: build
	./bench/run $(BUILD)

# Every benchmark and measurement script once, in a short mode that checks it still works (no goal applied).
bench-smoke: build
	VOCARIA_BENCH_SMOKE=1 ./bench/run $(BUILD)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

# Fails on any C++ file whose layout differs from .clang-format (CI runs it first).
format-check:
	clang-format --dry-run -Werror $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD)
