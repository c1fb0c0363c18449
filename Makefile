# The two everyday commands: `make demo` and `make test`. Both install what they need.
BUILD      ?= build/default
PRESET     ?= default
JOBS       ?= $(shell nproc)
SANITIZE   ?=
YES        ?=
CTEST_ARGS ?=

ifeq ($(SANITIZE),1)
  BUILD  := build/sanitize
  PRESET := sanitize
endif

.PHONY: all bootstrap configure build test demo bench fuzz clean

all: build

bootstrap:
	@scripts/bootstrap

configure: bootstrap
	@test -f $(BUILD)/build.ninja || cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

# Only the player, the pack tool and the demo module: the tests are not built.
DEMO_TARGETS := vantrel-player vantrel-pack demo_remote

demo: configure
	@cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_TARGETS)
	@YES=$(YES) BUILD=$(BUILD) scripts/demo

bench:
	@scripts/bootstrap bench
	@test -f build/bench/build.ninja || cmake --preset bench >/dev/null
	@cmake --build build/bench -j $(JOBS)
	@scripts/bench

fuzz:
	@scripts/bootstrap fuzz
	@test -f build/fuzz/build.ninja || cmake --preset fuzz >/dev/null
	@cmake --build build/fuzz -j $(JOBS)
	@scripts/fuzz

clean:
	rm -rf build
