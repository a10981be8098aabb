# Front door. Every target runs the bootstrap first when a needed tool or
# library is missing, so each works alone on a fresh Debian machine.
SHELL := /bin/bash
.DEFAULT_GOAL := build
ENSURE_PACKAGES := scripts/bootstrap --check >/dev/null || scripts/bootstrap

.PHONY: build test demo bench fuzz format tidy clean bootstrap

bootstrap:
	scripts/bootstrap

# Optimised programs in build/bin/.
build:
	@$(ENSURE_PACKAGES)
	cmake --preset release >/dev/null
	cmake --build --preset release

# Every test, built and run under AddressSanitizer + UndefinedBehaviorSanitizer.
test:
	@$(ENSURE_PACKAGES)
	cmake --preset dev >/dev/null
	cmake --build --preset dev
	ctest --preset dev

# The installer's main job on a built-in local setup.
demo: build
	scripts/demo

bench: build
	scripts/bench

fuzz:
	@$(ENSURE_PACKAGES)
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz
	scripts/fuzz $(FUZZ_SECONDS)

format:
	git ls-files '*.cc' '*.h' | xargs clang-format -i

tidy:
	cmake --preset dev >/dev/null
	git ls-files 'src/*.cc' | xargs clang-tidy -p build/dev --quiet

clean:
	rm -rf build
