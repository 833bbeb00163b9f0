# cmake -P check_service_host.cmake: the configure-time checks of PELORIN_SERVICE_HOST and
# PELORIN_SHORT_LINK_BASE, one row a value and whether a build accepts it.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/servicehost.cmake)

set(service_host_rows
  "rebate.example.com|TRUE"
  "rebate.example.com:8080|TRUE"
  "127.0.0.1:28451|TRUE"
  "http://rebate.example.com|TRUE"
  "https://rebate.example.com|TRUE"
  "https://rebate.example.com:8443|TRUE"
  "https://[::1]:8443|TRUE"
  "h:65535|TRUE"
  "|FALSE"
  "https://|FALSE"
  "HTTPS://rebate.example.com|FALSE"
  "ftp://rebate.example.com|FALSE"
  "http://https://rebate.example.com|FALSE"
  "https://rebate.example.com/softconn.aspx|FALSE"
  "https://user@rebate.example.com|FALSE"
  "rebate example.com|FALSE"
  "rebate.example.com:|FALSE"
  "rebate.example.com:0|FALSE"
  "rebate.example.com:65536|FALSE"
  "rebate.example.com:1234567|FALSE"
  "rebate.example.com:80:81|FALSE"
  "-rebate.example.com|FALSE"
)
# The short-link base always names its scheme.
set(short_link_base_rows
  "https://m.tb.cn|TRUE"
  "http://m.tb.cn|TRUE"
  "http://127.0.0.1:28451|TRUE"
  "https://short.example.com:8443|TRUE"
  "http://[::1]:8080|TRUE"
  "http://h:65535|TRUE"
  "m.tb.cn|FALSE"
  "127.0.0.1:28451|FALSE"
  "|FALSE"
  "https://|FALSE"
  "HTTPS://m.tb.cn|FALSE"
  "ftp://m.tb.cn|FALSE"
  "http://https://m.tb.cn|FALSE"
  "https://m.tb.cn/|FALSE"
  "https://m.tb.cn/h.|FALSE"
  "https://m.tb.cn?x=1|FALSE"
  "https://m.tb.cn#x|FALSE"
  "https://user@m.tb.cn|FALSE"
  "https://m.tb.cn:0|FALSE"
  "https://m.tb.cn:65536|FALSE"
  "https://m.tb.cn:|FALSE"
  "https://m.tb.cn:80:81|FALSE"
  "https://m tb.cn|FALSE"
  "https://-m.tb.cn|FALSE"
)

set(failures 0)
function(check_rows check)
  foreach(row IN LISTS ARGN)
    string(REPLACE "|" ";" parts "${row}")
    list(GET parts 0 value)
    list(GET parts 1 expected)
    cmake_language(CALL ${check} "${value}" got)
    if(NOT got STREQUAL expected)
      message(SEND_ERROR "${check} \"${value}\": expected ${expected}, got ${got}")
      math(EXPR failures "${failures} + 1")
    endif()
  endforeach()
  set(failures ${failures} PARENT_SCOPE)
endfunction()
check_rows(pelorin_check_service_host ${service_host_rows})
check_rows(pelorin_check_short_link_base ${short_link_base_rows})
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} row(s) failed")
endif()
message(STATUS "all service host and short-link base rows passed")
