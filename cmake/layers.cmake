# The house as the build holds it: for each folder, the project folders its sources may
# include headers from (a header's own folder must be on the line: "platform" allows
# platform/*.h, not platform/dos/*.h). A folder's program sources may include only
# these; its tests, benchmarks, fuzz targets, mains and test support headers also the
# folders of ARCPICK_TEST_INCLUDES, and those of ARCPICK_TEST_INCLUDES_<folder>.
# Program sources never include a test or benchmark header, whatever the folder.
# cmake/check_layer.cmake checks a folder against its line whenever one of its sources
# changes; a folder with sources and no line stops the configuration. (bench/ measures
# the programs from outside and is not checked.)

set(ARCPICK_TEST_INCLUDES testing platform/virtual platform/terminal)

# The device interfaces, errors and code page 437; platform.h gathers the DOS side too.
set(ARCPICK_INCLUDES_platform platform platform/dos)
# The DOS file world the subsystems and the unzip program use, with its DOS rules ...
set(ARCPICK_INCLUDES_platform/dos platform platform/dos platform/dos/host)
# ... and how its names meet the host's folders, which only platform/dos uses.
set(ARCPICK_INCLUDES_platform/dos/host platform platform/dos platform/dos/host)
# The back ends: the terminal, and the virtual machine of the tests (test support, so
# it may use the harnesses' scratch folder).
set(ARCPICK_INCLUDES_platform/terminal platform platform/dos platform/terminal)
set(ARCPICK_INCLUDES_platform/virtual platform platform/dos platform/virtual testing)

# The three subsystems, one way only: platform <- screen <- taglist <- driver.
set(ARCPICK_INCLUDES_screen platform screen)
set(ARCPICK_INCLUDES_taglist platform screen taglist)
set(ARCPICK_INCLUDES_driver platform platform/dos screen taglist driver)

# The unzip program, in wings that link one way only: the decoders know no archive, the
# encryptions only the decoders' way of reading numbers, the container the decoders and
# the platform; the program on top stands on all three and the DOS file world. The
# wings' tests drive the whole program, so they may use all of it.
set(ARCPICK_INCLUDES_pkunzip/decoders pkunzip/decoders)
set(ARCPICK_INCLUDES_pkunzip/crypto pkunzip/decoders pkunzip/crypto)
set(ARCPICK_INCLUDES_pkunzip/container platform pkunzip/decoders pkunzip/container)
set(ARCPICK_INCLUDES_pkunzip platform platform/dos pkunzip/decoders pkunzip/crypto pkunzip/container pkunzip)
foreach(wing decoders crypto container)
  set(ARCPICK_TEST_INCLUDES_pkunzip/${wing} ${ARCPICK_INCLUDES_pkunzip})
endforeach()

# The test harnesses.
set(ARCPICK_INCLUDES_testing platform testing)

# Above the platform only its interfaces: no POSIX, terminal or file-system header, no
# back end, no host-side call of the DOS file world (see check_layer.cmake).
set(ARCPICK_ABOVE_PLATFORM screen taglist driver)
