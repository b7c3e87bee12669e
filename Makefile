# Entry point: every target installs what is missing, then builds with CMake and Ninja.
# build/       optimised build, programs in build/bin/ (make, make demo, make bench)
# build/asan/  AddressSanitizer + UndefinedBehaviorSanitizer build that the tests run in

JOBS ?= $(shell nproc)
CMAKE_FLAGS := -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON

.PHONY: all deps build test demo bench rescue-table fuzz clean

all: build

deps:
	@bash scripts/install-deps.sh

build: deps
	@cmake -S . -B build $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build build -j $(JOBS)

test: deps
	@cmake -S . -B build/asan $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DARCPICK_SANITIZE=ON >/dev/null
	@cmake --build build/asan -j $(JOBS)
	@cd build/asan && ctest --output-on-failure -j $(JOBS) --timeout 300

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
