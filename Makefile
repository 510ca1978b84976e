# make play: build and start the game. make play-sdl: the same in a window. make web: the same
# in a web page, built by Emscripten; make play-web serves it. make test: build and run every test.
BUILD ?= build
CMAKE_FLAGS ?=
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build play play-sdl web play-web test bench package dist orig clean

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

# make web: the page edition into $(WEB_BUILD)/site/ (index.html, its .js and .wasm), by Debian's
# Emscripten, whose tools find their JavaScript modules through NODE_PATH.
WEB_BUILD ?= build-web
WEB_PORT ?= 8437
export NODE_PATH ?= /usr/share/nodejs

$(WEB_BUILD)/CMakeCache.txt:
	emcmake cmake -S web -B $(WEB_BUILD) $(GENERATOR)

web: $(WEB_BUILD)/CMakeCache.txt
	cmake --build $(WEB_BUILD) -j $(JOBS)

# make play-web: serves the page on this machine alone, each file compressed (its gzip beside it).
play-web: web
	python3 tools/serve_site.py --port $(WEB_PORT) --bind 127.0.0.1 $(WEB_BUILD)/site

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

# make dist: the release tarball $(BUILD)/marzabelquintor-VERSION.tar.xz from git (DIST_COMMIT,
# HEAD unless told), the same bytes every time. make orig: the same file as Debian's orig
# tarball beside this tree, where dpkg-buildpackage looks for it.
DIST_COMMIT ?= HEAD

dist:
	packaging/make_dist.sh $(BUILD) $(DIST_COMMIT)

orig:
	@tarball=$$(packaging/make_dist.sh $(BUILD) $(DIST_COMMIT)) && \
	  orig=../$$(basename "$$tarball" .tar.xz | sed 's/-\([^-]*\)$$/_\1/').orig.tar.xz && \
	  cp -f "$$tarball" "$$orig" && echo "$$orig"

clean:
	rm -rf $(BUILD)
