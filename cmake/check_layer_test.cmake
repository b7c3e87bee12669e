# The include check's own test: includes planted in copies of real folders must stop
# it, the real folders as they stand must pass. Run by ctest:
#
#   cmake -DSOURCE_DIR=<the project> -DWORK=<a scratch folder> -P check_layer_test.cmake

set(script ${CMAKE_CURRENT_LIST_DIR}/check_layer.cmake)
file(REMOVE_RECURSE ${WORK})
set(failures "")

# Runs the check of `layer` over `dir`; `expect` is PASS or a text its report must hold.
function(expect_check layer dir expect)
  execute_process(COMMAND ${CMAKE_COMMAND} -DLAYER=${layer} -DLAYER_DIR=${dir} -P ${script}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expect STREQUAL "PASS")
    if(NOT status EQUAL 0)
      string(APPEND failures "\n${layer}: should pass, but:\n${out}")
    endif()
  else()
    string(FIND "${out}" "${expect}" at)
    if(status EQUAL 0 OR at EQUAL -1)
      string(APPEND failures "\n${layer}: should fail with \"${expect}\", but (status ${status}):\n${out}")
    endif()
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

# A copy of a real folder with one more source in it.
function(plant layer name text)
  set(copy ${WORK}/${layer}-${name})
  file(GLOB originals ${SOURCE_DIR}/${layer}/*.cpp ${SOURCE_DIR}/${layer}/*.h)
  file(COPY ${originals} DESTINATION ${copy})
  file(WRITE ${copy}/${name} "${text}")
  set(planted ${copy} PARENT_SCOPE)
endfunction()

foreach(layer screen taglist driver platform platform/dos platform/dos/host pkunzip pkunzip/container
              pkunzip/crypto pkunzip/decoders testing)
  expect_check(${layer} ${SOURCE_DIR}/${layer} PASS)
endforeach()

plant(screen planted.cpp "#include \"screen/screen.h\"\n#include \"driver/arcpick2.h\"\n")
expect_check(screen ${planted} "screen/planted.cpp:2: includes driver/arcpick2.h: screen/ may not include from driver/")
plant(screen planted_test.cpp "#include \"taglist/scrltag.h\"\n")
expect_check(screen ${planted} "may not include from taglist/")
plant(platform planted.cpp "// a comment; [brackets] and a \\\n#include \"taglist/scrltag.h\"\n")
expect_check(platform ${planted} "platform/planted.cpp:2: includes taglist/scrltag.h: platform/ may not include from taglist/")
plant(driver planted.cpp "#include \"platform/dos/host/dos_path.h\"\n")
expect_check(driver ${planted} "may not include from platform/dos/host/")
plant(driver planted.cpp "#include <unistd.h>\n")
expect_check(driver ${planted} "includes <unistd.h>")
plant(pkunzip planted.cpp "#include \"pkunzip/test_fixture.h\"\n")
expect_check(pkunzip ${planted} "a test or benchmark header, in a program source")
plant(pkunzip planted.cpp "#include \"bench/heap_peak.h\"\n")
expect_check(pkunzip ${planted} "may not include from bench/")
plant(pkunzip/decoders planted.cpp "#include \"pkunzip/container/archive.h\"\n")
expect_check(pkunzip/decoders ${planted} "pkunzip/decoders/ may not include from pkunzip/container/")
# A test may use the harnesses and the back ends, and still not a layer above its own.
plant(screen planted_test.cpp "#include \"testing/files.h\"\n#include \"platform/virtual/virtual_platform.h\"\n")
expect_check(screen ${planted} PASS)

file(REMOVE_RECURSE ${WORK})
if(failures)
  message(FATAL_ERROR "The include check let something through or refused a clean folder:${failures}")
endif()
message(STATUS "include check: planted includes refused, the real folders pass")
