# Entry point: every target installs what is missing, then builds with CMake and Ninja.
# build/       optimised build, programs in build/bin/ (make, make demo, make bench)
# build/asan/  AddressSanitizer + UndefinedBehaviorSanitizer build that the tests run in
# build/clang/ the same tree built by clang, the tests run there too (second compiler)
# make test builds both with warnings as errors and runs their tests side by side.

JOBS ?= $(shell nproc)
CMAKE_FLAGS := -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
CLANG_TREE_FLAGS := $(CMAKE_FLAGS) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DARCPICK_WERROR=ON

.PHONY: all deps build test lint demo bench rescue-table fuzz clean

all: build

deps:
	@bash scripts/install-deps.sh

build: deps
	@cmake -S . -B build $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build build -j $(JOBS)

test: deps
	@cmake -S . -B build/asan $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DARCPICK_SANITIZE=ON -DARCPICK_WERROR=ON >/dev/null
	@cmake --build build/asan -j $(JOBS)
	@cmake -S . -B build/clang $(CLANG_TREE_FLAGS) >/dev/null
	@cmake --build build/clang -j $(JOBS)
	@bash tools/test_trees.sh $(JOBS)

# clang-tidy over the clang tree's sources, with the checks of .clang-tidy.
lint: deps
	@cmake -S . -B build/clang $(CLANG_TREE_FLAGS) >/dev/null
	@bash tools/lint.sh

demo: build
	@bash tools/demo.sh

bench: build
	@bash bench/run.sh

# Members restored from damaged archives by pkunzip and by the standard tools.
rescue-table: build
	@python3 bench/rescue_table.py build/bin build/rescue-table

fuzz: deps
	@bash tools/fuzz.sh

clean:
	rm -rf build
