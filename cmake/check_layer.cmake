# Fails when a source of a layer above the platform reaches past it: the layers speak
# DOS through the platform's interfaces, and only the platform knows about POSIX, the
# terminal and host paths. Run at build time over one folder's program sources
# (tests, benchmarks, fuzz targets, mains and test support headers are not such).
#
#   cmake -DLAYER_DIR=<folder> -P check_layer.cmake

if(NOT LAYER_DIR)
  message(FATAL_ERROR "check_layer.cmake: LAYER_DIR is not set")
endif()

file(GLOB sources ${LAYER_DIR}/*.cpp ${LAYER_DIR}/*.h)
list(FILTER sources EXCLUDE REGEX "(_test|_main|_bench|_fuzz)\\.cpp$|(_test_support|_fixture)\\.h$")

# System headers of POSIX, the terminal and the file system.
set(forbidden_headers
    "unistd\\.h|fcntl\\.h|poll\\.h|pty\\.h|termios\\.h|signal\\.h|csignal|dirent\\.h|grp\\.h|pwd\\.h"
    "|sys/[a-z_/]+\\.h|vterm\\.h|filesystem|fstream|cstdio|stdio\\.h")
string(JOIN "" forbidden_headers ${forbidden_headers})
# The platform's own back ends: only a main or a test picks one.
set(forbidden_own "platform/(terminal|virtual|dos/host)/")
# Host-side calls of the DOS file world: the runner and the unzip program use them.
set(forbidden_calls
    "std::filesystem|ResolveExisting|ResolveFirstMatch|ResolveForCreation|FindFirstEntry|CurrentHostFolder"
    "|ChildEnvironment|DriveMap")
string(JOIN "" forbidden_calls ${forbidden_calls})

set(faults "")
foreach(source ${sources})
  file(STRINGS ${source} lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    set(what "")
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<(${forbidden_headers})>")
      set(what "includes <${CMAKE_MATCH_1}>")
    elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"(${forbidden_own})")
      set(what "includes a platform back end (${CMAKE_MATCH_1})")
    elseif(NOT line MATCHES "^[ \t]*//" AND line MATCHES "(${forbidden_calls})")
      set(what "uses ${CMAKE_MATCH_1}, a host-side call")
    endif()
    if(what)
      file(RELATIVE_PATH shown ${LAYER_DIR}/.. ${source})
      string(APPEND faults "\n  ${shown}:${number}: ${what}")
    endif()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Above the platform only the platform's interfaces may be used:${faults}")
endif()
