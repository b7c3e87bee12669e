# Entry point: every target installs the packages it needs that are missing
# (scripts/install-deps.sh, one group of packages per kind of work), then builds with
# CMake and Ninja.
# build/       optimised build, programs in build/bin/ (make, make demo, make install);
#              make and make demo build only arcpick and pkunzip there, make bench the
#              benchmarks too
# build/asan/  AddressSanitizer + UndefinedBehaviorSanitizer build that the tests run in
# build/clang/ the same tree built by clang, the tests run there too (second compiler)
# make test builds both with warnings as errors and runs their tests side by side.

JOBS ?= $(shell nproc)
CMAKE_FLAGS := -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
CLANG_TREE_FLAGS := $(CMAKE_FLAGS) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DARCPICK_WERROR=ON
RELEASE_FLAGS := $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo

# make install: the programs to $(DESTDIR)$(PREFIX)/bin, their manual pages to
# $(DESTDIR)$(PREFIX)/share/man/man1; make uninstall takes the same files away.
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all deps build test lint demo bench rescue-table fuzz install uninstall clean

all: build

# deps-GROUP installs what one group needs (see scripts/install-deps.sh). The targets
# that need more than the build's group install the rest in their recipe, after the
# build: one apt-get at a time, also under make -j.
deps: deps-build
deps-%:
	@bash scripts/install-deps.sh $*

# The two programs alone. A tree already configured is left as it is (cmake --build
# configures again itself when a CMakeLists.txt changed), so make && sudo make install
# compiles nothing as root in build/.
build: deps-build
	@[ -f build/build.ninja ] || cmake -S . -B build $(RELEASE_FLAGS) -DARCPICK_PROGRAMS_ONLY=ON >/dev/null
	@cmake --build build -j $(JOBS) --target arcpick pkunzip

test: deps-test
	@cmake -S . -B build/asan $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DARCPICK_SANITIZE=ON -DARCPICK_WERROR=ON >/dev/null
	@cmake --build build/asan -j $(JOBS)
	@cmake -S . -B build/clang $(CLANG_TREE_FLAGS) >/dev/null
	@cmake --build build/clang -j $(JOBS)
	@bash tools/test_trees.sh $(JOBS)

# clang-tidy over the clang tree's sources, with the checks of .clang-tidy.
lint: deps-lint
	@cmake -S . -B build/clang $(CLANG_TREE_FLAGS) >/dev/null
	@bash tools/lint.sh $(JOBS)

demo: build
	@bash scripts/install-deps.sh demo
	@bash tools/demo.sh

# The benchmarks need the whole tree in build/, configured with its tests and tools.
bench: deps-bench
	@cmake -S . -B build $(RELEASE_FLAGS) -DARCPICK_PROGRAMS_ONLY=OFF >/dev/null
	@cmake --build build -j $(JOBS)
	@bash bench/run.sh

# Members restored from damaged archives by pkunzip and by the standard tools.
rescue-table: build
	@bash scripts/install-deps.sh rescue-table
	@python3 bench/rescue_table.py build/bin build/rescue-table

fuzz: deps-fuzz
	@bash tools/fuzz.sh

install: build
	@PREFIX="$(PREFIX)" DESTDIR="$(DESTDIR)" bash scripts/install.sh install build/bin

uninstall:
	@PREFIX="$(PREFIX)" DESTDIR="$(DESTDIR)" bash scripts/install.sh uninstall

clean:
	rm -rf build
