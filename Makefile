# Qorva: `make run` serves the application, `make test` runs every test.
SHELL := /bin/bash
HOME_DIR ?= var
HOST ?= 127.0.0.1
PORT ?= 8501
BUILD_DIR ?= build/release
JOBS ?= $(shell nproc)
PY := .venv/bin/python
export CCACHE_DIR ?= $(CURDIR)/build/ccache
# Paths below the tree are hashed relative to it, so clones share one cache when CCACHE_DIR names it.
export CCACHE_BASEDIR ?= $(CURDIR)
CMAKE := .venv/bin/cmake
# A value as one word of the shell, whatever it holds (spaces, quotes): $(call quote,$(HOST)).
# The home folder is handed on as it was typed, a dollar sign included: $(value HOME_DIR).
quote = '$(subst ','\'',$(1))'
CONFIGURE = $(CMAKE) -S . -B $(call quote,$(1)) -G Ninja \
	-DCMAKE_MAKE_PROGRAM=$(call quote,$(CURDIR)/.venv/bin/ninja) \
	-DPython_EXECUTABLE=$(call quote,$(CURDIR)/$(PY)) -DQORVA_OUTPUT_ROOT=$(call quote,$(CURDIR)/app) $(2)

.PHONY: env build run test test-oldest test-oldest-run test-build lint bench asan format clean

env: .venv/.synced
.venv/.synced: requirements.lock tools/setup-env
	@tools/setup-env

# TARGETS="qorva_mod_crud ..." builds only those modules.
build: env
	@$(call CONFIGURE,$(BUILD_DIR),) >/dev/null
	@$(CMAKE) --build $(call quote,$(BUILD_DIR)) -j $(call quote,$(JOBS)) $(if $(TARGETS),--target $(TARGETS))

run: build
	@$(PY) -m qorva serve --home $(call quote,$(value HOME_DIR)) --host $(call quote,$(HOST)) --port $(call quote,$(PORT))

# The tests also import modules of their own, built beside the others into $(BUILD_DIR)/testmods.
# The whole run ends with the tests of the system's own SQL (the migrations, every page, the
# widget editor) again on the oldest PostgreSQL supported, a distribution's; `make test-oldest`
# runs only those.
# Every page is opened by the super-administrator, whom each admits.
OLDEST_POSTGRES_TESTS := tests/runtime/test_migrate.py tests/hostile/test_access.py \
	tests/workspace/test_browser.py tests/workspace/test_changes.py tests/workspace/test_publish.py \
	tests/widget_form/test_widget_form.py tests/widget_form/test_code_dialog.py
OLDEST_POSTGRES_SELECTION := not test_who_enters_each_page or superadmin
TEST_ENV = QORVA_TEST_MODULES_DIR=$(call quote,$(CURDIR)/$(BUILD_DIR)/testmods)
# The tests run in TEST_JOBS worker processes, each with an installation, servers and a Chromium
# of its own: by default one a core and one more (a worker often waits on its servers and its
# browser, and the one more takes up what the others leave of the cores), as far as the free memory
# gives each 2 GB; a worker that runs out of tests takes some of those another has not begun yet
# (a journey can take minutes). TEST_JOBS=1 runs them one after another in this process. Each worker's log, and
# the folders its tests made (the servers' and PostgreSQL's logs among them), are kept under
# build/tests.
TEST_JOBS ?= $(shell n=$$(( $$(nproc) + 1 )); m=$$(awk '/^MemAvailable/ {print int($$2 / 2097152)}' /proc/meminfo); \
	echo $$(( m < n ? (m > 0 ? m : 1) : n )))
TEST_LOGS = $(call quote,$(CURDIR)/build/tests/$(1))
TEST_RUN = mkdir -p $(TEST_LOGS) && $(TEST_ENV) QORVA_TEST_LOGS=$(TEST_LOGS) $(PY) -m pytest \
	$(if $(filter 1,$(TEST_JOBS)),-p no:xdist,-n $(call quote,$(TEST_JOBS)) --dist worksteal) --basetemp=$(call quote,$(CURDIR)/build/tests/$(1)/tmp)
test: test-build
	@$(call TEST_RUN,suite) $(PYTEST_ARGS)
	@$(if $(PYTEST_ARGS),,$(MAKE) --no-print-directory test-oldest-run)

test-oldest: test-build test-oldest-run

test-oldest-run:
	@bin=$$(tools/ensure-postgresql) && export QORVA_TEST_POSTGRES_BIN="$$bin" && \
	  $(call TEST_RUN,oldest) -q -p no:cacheprovider $(OLDEST_POSTGRES_TESTS) -k "$(OLDEST_POSTGRES_SELECTION)"

test-build: env
	@tools/ensure-browser
	@tools/ensure-postgresql >/dev/null
	@$(call CONFIGURE,$(BUILD_DIR),-DQORVA_TEST_MODULES=ON) >/dev/null
	@$(CMAKE) --build $(call quote,$(BUILD_DIR)) -j $(call quote,$(JOBS))

lint: env
	@.venv/bin/ruff check app tests bench
	@.venv/bin/ruff format --check app tests bench
	@if command -v clang-format >/dev/null; then \
	  git ls-files -z 'src/*.cpp' 'src/*.h' 'tests/*.cpp' | xargs -0r clang-format --dry-run -Werror; fi

format: env
	@.venv/bin/ruff format app tests bench
	@git ls-files -z 'src/*.cpp' 'src/*.h' 'tests/*.cpp' | xargs -0r clang-format -i

bench: build
	@$(PY) -m bench $(BENCH_ARGS)

# Modules built under AddressSanitizer and UBSan into build/asan/out, then the tests against them.
# Every process's reports, servers' too, are written to build/asan/log and listed at the end.
# Chromium spins at start with the sanitizer runtime preloaded: the browser tests find, first on
# PATH, a chromium that drops it.
ASAN_LOG := $(CURDIR)/build/asan/log
ASAN_BIN := $(CURDIR)/build/asan/bin
asan: env
	@tools/ensure-browser
	@$(call CONFIGURE,build/asan,-DQORVA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DQORVA_TEST_MODULES=ON -DQORVA_OUTPUT_ROOT=$(call quote,$(CURDIR)/build/asan/out)) >/dev/null
	@$(CMAKE) --build build/asan -j $(call quote,$(JOBS))
	@rm -rf $(call quote,$(ASAN_LOG)) && mkdir -p $(call quote,$(ASAN_LOG)) $(call quote,$(ASAN_BIN))
	@printf '#!/bin/sh\nexec env -u LD_PRELOAD %s "$$@"\n' "$$(command -v chromium)" >$(call quote,$(ASAN_BIN)/chromium)
	@chmod +x $(call quote,$(ASAN_BIN)/chromium)
	@PATH=$(call quote,$(ASAN_BIN)):$$PATH QORVA_MODULES=$(call quote,$(CURDIR)/build/asan/out) QORVA_TEST_MODULES_DIR=$(call quote,$(CURDIR)/build/asan/testmods) \
	  LD_PRELOAD="$$(gcc -print-file-name=libasan.so) $$(gcc -print-file-name=libubsan.so)" \
	  ASAN_OPTIONS=detect_leaks=0:log_path=$(call quote,$(ASAN_LOG)/asan) \
	  UBSAN_OPTIONS=print_stacktrace=1:log_path=$(call quote,$(ASAN_LOG)/ubsan) \
	  $(PY) -m pytest $(PYTEST_ARGS); status=$$?; \
	  reports=$$(ls $(call quote,$(ASAN_LOG))); echo "sanitizer reports: $${reports:-none}"; exit $$status

clean:
	rm -rf build
	find app -name '*.so' -delete
