# make play: build and start the game. make play-sdl: the same in a window. make test: build and
# run every test.
BUILD ?= build
CMAKE_FLAGS ?=
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build play play-sdl test bench package clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(GENERATOR) $(CMAKE_FLAGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

play: build
	./$(BUILD)/marzabelquintor

# make play-sdl: the same game in a window of its own (MARZA_SCALE=N for --scale N).
play-sdl: build
	./$(BUILD)/marzabelquintor-sdl $(if $(MARZA_SCALE),--scale $(MARZA_SCALE))

test: build
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS)

# make monkey: the whole game under a million random keys (MARZA_MONKEY_KEYS, MARZA_MONKEY_SEED).
.PHONY: monkey
monkey: build
	MARZA_MONKEY_KEYS=$${MARZA_MONKEY_KEYS:-1000000} ./$(BUILD)/tests/monkey_tests \
	  --gtest_filter=Monkey.PlaysTheWholeProgramWithRandomKeys

bench: build
	@for b in $(BUILD)/bench/*_bench; do echo "== $$b"; $$b; done

# The Debian packages: dpkg-buildpackage -us -uc -b in a scratch copy of the tree, into $(BUILD)/.
package:
	packaging/build_packages.sh $(BUILD)

clean:
	rm -rf $(BUILD)
