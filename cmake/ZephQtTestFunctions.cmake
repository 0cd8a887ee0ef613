# Run after a Qt Test program is built: asks it for its test functions and writes one ctest
# entry per function. In: PROGRAM, PREFIX (the test names' prefix), BIN_DIR, OUT.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${PROGRAM} -functions
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result
  TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} -functions failed (${result}):\n${errors}")
endif()
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\\(\\)" functions "${listing}")
if(NOT functions)
  message(FATAL_ERROR "${PROGRAM} lists no test functions:\n${listing}")
endif()
set(content "")
set(names "")
foreach(function IN LISTS functions)
  string(REPLACE "()" "" function "${function}")
  string(APPEND content
    "add_test([=[${PREFIX}.${function}]=] [=[${PROGRAM}]=] [=[${function}]=])\n"
    "set_tests_properties([=[${PREFIX}.${function}]=] PROPERTIES ENVIRONMENT "
    "[=[QT_QPA_PLATFORM=offscreen;ZEPH_BUILD_BIN=${BIN_DIR}]=])\n")
  string(APPEND names " [=[${PREFIX}.${function}]=]")
endforeach()
string(APPEND content "set(${PREFIX}_TESTS${names})\n")
file(WRITE ${OUT} "${content}")
