# Fails when a source of a folder includes a project header from a folder that
# cmake/layers.cmake does not list for it, when a program source includes a test or
# benchmark header, or, for the layers above the platform, when a program source reaches
# past the platform's interfaces: the layers speak DOS through them, and only the
# platform knows about POSIX, the terminal and host paths. Tests, benchmarks, fuzz
# targets, mains and test support headers are no program sources.
#
#   cmake -DLAYER=<folder as cmake/layers.cmake names it> -DLAYER_DIR=<its path> -P check_layer.cmake

if(NOT LAYER OR NOT LAYER_DIR)
  message(FATAL_ERROR "check_layer.cmake: LAYER and LAYER_DIR must be set")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)
if(NOT DEFINED ARCPICK_INCLUDES_${LAYER})
  message(FATAL_ERROR "check_layer.cmake: cmake/layers.cmake has no line for ${LAYER}")
endif()
set(program_allows ${ARCPICK_INCLUDES_${LAYER}})
set(other_allows ${program_allows} ${ARCPICK_TEST_INCLUDES} ${ARCPICK_TEST_INCLUDES_${LAYER}})
list(FIND ARCPICK_ABOVE_PLATFORM ${LAYER} above_platform)

set(not_program "(_test|_main|_bench|_fuzz)\\.cpp$|(_test_support|_fixture)\\.h$|/test_[^/]*\\.h$")
set(test_header "(^|/)test_[^/]*\\.h$|_test_support\\.h$|_fixture\\.h$|^bench/")

# System headers of POSIX, the terminal and the file system.
set(forbidden_headers
    "unistd\\.h|fcntl\\.h|poll\\.h|pty\\.h|termios\\.h|signal\\.h|csignal|dirent\\.h|grp\\.h|pwd\\.h"
    "|sys/[a-z_/]+\\.h|vterm\\.h|filesystem|fstream|cstdio|stdio\\.h")
string(JOIN "" forbidden_headers ${forbidden_headers})
# Host-side calls of the DOS file world: the runner and the unzip program use them.
set(forbidden_calls
    "std::filesystem|ResolveExisting|ResolveFirstMatch|ResolveForCreation|FindFirstEntry|CurrentHostFolder"
    "|ChildEnvironment|DriveMap")
string(JOIN "" forbidden_calls ${forbidden_calls})

file(GLOB sources ${LAYER_DIR}/*.cpp ${LAYER_DIR}/*.h)
set(faults "")
foreach(source ${sources})
  if(source MATCHES "${not_program}")
    set(program OFF)
    set(allows ${other_allows})
  else()
    set(program ON)
    set(allows ${program_allows})
  endif()
  # One list element a line, so that the numbers are right: what a CMake list would
  # take for its own (;, brackets, a backslash before the line's end) is masked first.
  file(READ ${source} text)
  string(REPLACE "\\" "<bs>" text "${text}")
  string(REPLACE ";" "<sc>" text "${text}")
  string(REPLACE "[" "<lb>" text "${text}")
  string(REPLACE "]" "<rb>" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    set(what "")
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(header ${CMAKE_MATCH_1})
      get_filename_component(folder ${header} DIRECTORY)
      # Headers named without a folder are the system's or a library's, not ours.
      if(folder)
        list(FIND allows ${folder} allowed)
        if(allowed EQUAL -1)
          set(what "includes ${header}: ${LAYER}/ may not include from ${folder}/ (cmake/layers.cmake)")
        elseif(program AND header MATCHES "${test_header}")
          set(what "includes ${header}, a test or benchmark header, in a program source")
        endif()
      endif()
    endif()
    if(NOT what AND program AND above_platform GREATER -1)
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<(${forbidden_headers})>")
        set(what "includes <${CMAKE_MATCH_1}>: above the platform only its interfaces")
      elseif(NOT line MATCHES "^[ \t]*//" AND line MATCHES "(${forbidden_calls})")
        set(what "uses ${CMAKE_MATCH_1}, a host-side call: above the platform only its interfaces")
      endif()
    endif()
    if(what)
      get_filename_component(name ${source} NAME)
      string(APPEND faults "\n  ${LAYER}/${name}:${number}: ${what}")
    endif()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Includes across the layers:${faults}")
endif()
