# Helpers shared by every module.
include(GoogleTest)
set(ZEPH_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

# A plain C++ library of one module, from its listed sources. PUBLIC: what its headers expose
# to users; PRIVATE: what only its sources use.
function(zeph_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  if(NOT ARG_SOURCES OR ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "usage: zeph_add_library(${name} SOURCES files... [PUBLIC libs...] [PRIVATE libs...])")
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
endfunction()

# Every executable of ours lands in build/bin and carries the version record note.
function(zeph_add_executable name)
  add_executable(${name} ${ARGN})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE zeph_version_note)
endfunction()

# ctest labels, so that `ctest -L unit` is the quick run: unit (the default), net (starts an
# HTTP/FTP server), x11 (Xvfb or weston), slow (takes seconds). A test program's tests take
# LABEL; NET, X11 and SLOW are regular expressions of test names (Suite.Case) that take that
# label instead. Written as an include file that ctest reads after the program's own list of
# tests, <name>_TESTS.
function(zeph_label_tests name)
  cmake_parse_arguments(ARG "" "LABEL;NET;X11;SLOW" "" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  set(content "foreach(test IN LISTS ${name}_TESTS)\n  set(label ${ARG_LABEL})\n")
  foreach(label NET X11 SLOW)
    if(ARG_${label})
      string(TOLOWER ${label} lower)
      string(APPEND content "  if(test MATCHES [=[${ARG_${label}}]=])\n    set(label ${lower})\n  endif()\n")
    endif()
  endforeach()
  string(APPEND content "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \${label})\nendforeach()\n")
  file(WRITE ${file} "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# A GoogleTest program of one test folder, with the shared test main that gives each test
# process a fresh, isolated HOME. DEPENDS: programs the tests run from build/bin. LABEL, NET,
# X11, SLOW: see zeph_label_tests.
function(zeph_add_test name)
  cmake_parse_arguments(ARG "" "LABEL;NET;X11;SLOW" "SOURCES;LINK;DEPENDS" ${ARGN})
  if(NOT ARG_SOURCES OR ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "usage: zeph_add_test(${name} SOURCES files... [LINK libs...] [DEPENDS targets...] [LABEL label] [NET|X11|SLOW regex])")
  endif()
  zeph_add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE zeph_test_support ${ARG_LINK})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  if(ARG_DEPENDS)
    add_dependencies(${name} ${ARG_DEPENDS})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "ZEPH_BUILD_BIN=${CMAKE_BINARY_DIR}/bin")
  zeph_label_tests(${name} LABEL "${ARG_LABEL}" NET "${ARG_NET}" X11 "${ARG_X11}" SLOW "${ARG_SLOW}")
endfunction()

# A Qt Test program of the window (offscreen platform): its sources, what it links besides the
# window library, the programs it runs. ctest lists each test function as a test of its own, as
# the built program names them, so that one failing function shows by name.
function(zeph_add_qt_test name)
  cmake_parse_arguments(ARG "" "LABEL;NET;X11;SLOW" "SOURCES;LINK;DEPENDS" ${ARGN})
  if(NOT ARG_SOURCES OR ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "usage: zeph_add_qt_test(${name} SOURCES files... [LINK libs...] [DEPENDS targets...] [LABEL label] [NET|X11|SLOW regex])")
  endif()
  zeph_add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE zeph_app zeph_test_support Qt6::Test ${ARG_LINK})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  if(ARG_DEPENDS)
    add_dependencies(${name} ${ARG_DEPENDS})
  endif()
  set(functions_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_functions.cmake)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${name}> -DPREFIX=${name}
            -DBIN_DIR=${CMAKE_BINARY_DIR}/bin -DOUT=${functions_file}
            -P ${ZEPH_CMAKE_DIR}/ZephQtTestFunctions.cmake
    BYPRODUCTS ${functions_file}
    VERBATIM)
  # Until the program is built, ctest shows it as not built.
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  file(WRITE ${include_file}
    "if(EXISTS \"${functions_file}\")\n"
    "  include(\"${functions_file}\")\n"
    "else()\n"
    "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
  zeph_label_tests(${name} LABEL "${ARG_LABEL}" NET "${ARG_NET}" X11 "${ARG_X11}" SLOW "${ARG_SLOW}")
endfunction()
