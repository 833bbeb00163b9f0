# pelorin_add_test(<name> SOURCES <files...> LIBS <targets...> [TIMEOUT <seconds>]
#                  [NOT_UNDER_WINE <reason>])
# Builds a QtTest program and registers it with CTest, offscreen, with a private settings home.
# The suites of a Windows build are the ones tests/windows/run-tests.sh runs under Wine (it
# reads them from suites.txt in the build folder); NOT_UNDER_WINE leaves one out of that build.
function(pelorin_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT;NOT_UNDER_WINE" "SOURCES;LIBS" ${ARGN})
  if(WIN32 AND T_NOT_UNDER_WINE)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY PELORIN_SUITES ${name})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON AUTOUIC ON)
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_CONFIG_HOME=${CMAKE_CURRENT_BINARY_DIR}/${name}-config;XDG_DATA_HOME=${CMAKE_CURRENT_BINARY_DIR}/${name}-data")
endfunction()
