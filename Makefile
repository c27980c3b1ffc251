# The two commands of the README: `make run` and `make test`.
# Other targets: `make format` (applies .clang-format to the tracked C++ files),
# `make check-format`, `make lint` or `make lint-all` (clang-tidy's checks over the whole tree),
# `make fuzz` (libFuzzer runs), `make fuzz-smoke` (10 s per fuzz target), `make bench`
# (benchmarks), `make clean`.

JOBS ?= $(shell nproc)
CMAKE_GEN := -G Ninja
FUZZ_SECONDS ?= 60
# 0 passes over the targets' own times (tests/fuzz/<name>.seconds): every target runs
# FUZZ_SECONDS.
FUZZ_OWN_TIMES ?= 1
# The sanitizer build's configuration, which the tests and the lint's compile commands share.
CONFIGURE_TEST = cmake -S . -B build/test $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug \
  -DVELMORIN_SANITIZE=ON -DVELMORIN_WERROR=ON -DVELMORIN_BENCH=OFF

.PHONY: all deps run install test test-tsan release build-test check-format format lint lint-all \
  lint-since-base fuzz fuzz-smoke bench clean

all: release

deps:
	@scripts/install-deps

release: deps
	cmake -S . -B build/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DVELMORIN_TESTS=OFF
	cmake --build build/release -j $(JOBS)

# Renders every examples/*.mid through the plug-in laid out under build/release/vst with a
# few of its factory presets (the first file, and the first whose name says pad, bass or
# lead), printing each render's summary, then runs the foundation demo, the Ploven decode,
# the sample install with its uninstall, the same install through the installer window on a
# private X server (its pages saved as PNGs), a failing install through the window (its
# completion page saved), the plug-in's editor in the project's host there (a picture, then
# the scripted musician's run with its pictures, build/release/editor-*.png) and the
# sample-library install of generated kit content with its uninstall.
run: release
	@set -e; dir=build/release/vst/Velmorin/Presets; \
	  files="$$(ls "$$dir" | grep -i '\.preset$$' || true)"; \
	  chosen="$$(printf '%s\n' "$$files" | head -n 1)"; \
	  for kind in pad bass lead; do \
	    pick="$$(printf '%s\n' "$$files" | grep -i "$$kind" | head -n 1)"; \
	    if [ -n "$$pick" ]; then chosen="$$(printf '%s\n%s' "$$chosen" "$$pick")"; fi; \
	  done; \
	  if [ -z "$$chosen" ]; then \
	    echo "== No presets in $$dir: rendering the examples with the machine's own sound"; \
	    for mid in examples/*.mid; do \
	      build/release/tools/render/velmorin-render build/release/vst/Velmorin.so "$$mid" \
	        "build/release/$$(basename "$$mid" .mid).wav"; \
	    done; \
	  fi; \
	  printf '%s\n' "$$chosen" | awk 'NF && !seen[$$0]++' | while IFS= read -r preset; do \
	    tag="$$(basename "$$preset" .preset | tr -c 'A-Za-z0-9\n' '_')"; \
	    echo "== Rendering the examples through build/release/vst/Velmorin.so with \"$${preset%.*}\""; \
	    for mid in examples/*.mid; do \
	      build/release/tools/render/velmorin-render --preset "$$dir/$$preset" \
	        build/release/vst/Velmorin.so "$$mid" \
	        "build/release/$$(basename "$$mid" .mid)-$$tag.wav"; \
	    done; \
	  done
	@echo
	build/release/tools/velmorin_demo
	@echo
	@echo "== Decoding the example Ploven file with the ploven command"
	build/release/installer/ploven/frontend/ploven -d -f -o build/release/tone.wav examples/tone.ploven
	@ls -l build/release/tone.wav
	@echo
	scripts/run-install-example build/release/installer/app/tevrand-install \
	  build/release/installer/app/tevrand-uninstall build/release/install-scratch
	@echo
	@echo "== The sample install through the installer window on a private X server (Xvfb)"
	@if command -v Xvfb > /dev/null; then \
	  build/release/tools/installerdrive/installer-drive --xvfb \
	    build/release/installer/app/tevrand-install build/release/installer/app/tevrand-uninstall \
	    examples/install build/release/installer-wizard; \
	else echo "(no Xvfb: the windowed install is left out)"; fi
	@echo
	@echo "== A failing install through the installer window (Xvfb): its completion page reports the failures"
	@if command -v Xvfb > /dev/null; then \
	  build/release/tools/installerdrive/installer-drive --xvfb --failing \
	    build/release/installer/app/tevrand-install build/release/installer-wizard; \
	else echo "(no Xvfb: the failing windowed install is left out)"; fi
	@echo
	@echo "== The plug-in's editor in the project's host on a private X server (Xvfb), notes held"
	@if command -v xvfb-run > /dev/null; then \
	  xvfb-run -a -s "-screen 0 1280x800x24" build/release/tools/vsthost/vsthost --editor 2 \
	    --editor-shot build/release/editor.png build/release/vst/Velmorin.so \
	    && echo "screenshot: build/release/editor.png"; \
	else echo "(no Xvfb: the editor's screenshot is left out)"; fi
	@echo
	@echo "== The editor as a musician uses it, scripted in the project's host (Xvfb), chord held"
	@if command -v xvfb-run > /dev/null; then \
	  cd build/release && xvfb-run -a -s "-screen 0 1280x800x24" tools/vsthost/vsthost --editor 1 \
	    --editor-script ../../tools/vsthost/musician.script --print-preset vst/Velmorin.so \
	    && echo "screenshots: build/release/editor-*.png"; \
	else echo "(no Xvfb: the editor's scripted run is left out)"; fi
	@echo
	scripts/run-kit-install build/release/tools/kitgen/kitgen \
	  build/release/installer/app/tevrand-install build/release/installer/app/tevrand-uninstall \
	  build/release/kit-run

# Installs Velmorin.so and its Velmorin/ folder into the VST folder (the stored
# "VstPluginsPath" of the registry key Software\Vst, else ~/.vst). Files the user added to
# Velmorin/ (presets, settings) stay.
install: release
	@set -e; dest="$$(build/release/tools/vstfolder)"; \
	  mkdir -p "$$dest/Velmorin"; \
	  cp build/release/vst/Velmorin.so "$$dest/"; \
	  cp -R build/release/vst/Velmorin/. "$$dest/Velmorin/"; \
	  echo "Installed Velmorin.so and Velmorin/ into $$dest"

build-test: deps
	$(CONFIGURE_TEST)
	cmake --build build/test -j $(JOBS)

check-format: deps
	scripts/check-format

format:
	git ls-files -z -- '*.h' '*.cpp' | xargs -0 -n 16 -P $(JOBS) clang-format -i --style=file

# clang-tidy's checks (.clang-tidy: naming, bugprone, performance) over every tracked .cpp file,
# in parallel, with the compile commands of build/test, which needs configuring only. Results
# are remembered outside the tree (scripts/lint), so a second run checks only what changed.
# When no file has a warning and the work tree has no uncommitted changes, HEAD is written to
# .ci/lint-base: committed, it is the base from which CI checks only what changed.
lint-all: deps
	$(CONFIGURE_TEST)
	scripts/lint --record-base

# CI's lint, after make test's build: the files changed since the base in .ci/lint-base and
# every .cpp that includes one of them (the whole tree when the base does not hold), then the
# test that a warning a changed header brings to an unchanged .cpp is found.
lint-since-base: deps
	$(CONFIGURE_TEST)
	scripts/lint --base
	.ci/lint-change-test build/test

lint: lint-all

# The format check runs first: it is quick and needs no build. The build's configure checks the
# libraries' links against the layer list (cmake/layers.cmake). clang-tidy's checks then run on
# the files the change touches against main (none in a checkout of main itself).
# Each test suite is one CTest entry (its tests run in one process); the closing line counts
# the tests themselves. Each phase prints its time.
test: deps
	@scripts/timed "check-format" $(MAKE) --no-print-directory check-format
	@scripts/timed "build (sanitizers)" $(MAKE) --no-print-directory build-test
	@scripts/timed "lint (changed files)" scripts/lint --changed
	@rm -rf build/test/test-results
	@cd build/test && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ../../scripts/timed "ctest" ctest --output-on-failure -j $(JOBS) --timeout 1500; \
	  status=$$?; ../../scripts/test-summary test-results || status=1; exit $$status

# The threaded parts (the installer's job server, threads and locks; an uninstall while another
# thread swaps its folders for links; the monitors' lock-free publication to the editor; the tasks posted to the window thread; the instrument automated,
# saved and shown while it plays; chunks got while other threads load them, and the instrument
# closed beside a load; its editor open on an X window while chunks load, parameters change,
# blocks render and hosts call back, while its presets are picked and its dialogs stand open,
# and while host threads close the editor or the instrument) under ThreadSanitizer.
# tests/tsan.supp names the system libraries whose own races are left out, with the reason.
TSAN_TESTS := installer_framework_job_server_test dsp_modules_monitor_displays_test \
  platform_gui_task_queue_test platform_gui_readable_watch_test plugin_automation_test \
  plugin_loads_test plugin_editor_threads_x11_test plugin_editor_presets_x11_test \
  plugin_editor_host_calls_x11_test platform_setup_lock_test installer_job_link_race_test \
  installer_job_install_job_test
test-tsan: deps
	cmake -S . -B build/tsan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DVELMORIN_TSAN=ON \
	  -DVELMORIN_WERROR=ON -DVELMORIN_BENCH=OFF
	cmake --build build/tsan -j $(JOBS) --target $(addsuffix _tsan,$(TSAN_TESTS))
	@set -e; for t in $(TSAN_TESTS); do \
	  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/tsan.supp \
	    build/tsan/tests/$${t}_tsan; \
	done

build-fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build/fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVELMORIN_FUZZ=ON -DVELMORIN_TESTS=OFF -DVELMORIN_BENCH=OFF
	cmake --build build/fuzz -j $(JOBS) --target fuzz_targets

# Runs every fuzz target for FUZZ_SECONDS (each target may name its own time in
# tests/fuzz/<name>.seconds), starting from its seed corpus, FUZZ_JOBS at once (each on a
# processor of its own, scripts/fuzz-run).
FUZZ_JOBS ?= 1
fuzz: build-fuzz
	scripts/fuzz-run build/fuzz $(FUZZ_SECONDS) $(FUZZ_OWN_TIMES) $(FUZZ_JOBS)

# A short run of every fuzz target, 10 s each whatever its own time, short enough for CI, as
# many at once as there are processors, up to 8 (each may take up to its 2 GB limit).
FUZZ_SMOKE_JOBS ?= $(shell n=$(JOBS); [ "$$n" -gt 8 ] && n=8; echo $$n)
fuzz-smoke:
	$(MAKE) fuzz FUZZ_SECONDS=10 FUZZ_OWN_TIMES=0 FUZZ_JOBS=$(FUZZ_SMOKE_JOBS)

bench: release
	cmake -S . -B build/release -DVELMORIN_BENCH=ON
	cmake --build build/release -j $(JOBS)
	@for b in build/release/bench/*_bench; do [ -x $$b ] && $$b; done

clean:
	rm -rf build
