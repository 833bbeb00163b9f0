# cmake -P check_service_host.cmake: the configure-time check of PELORIN_SERVICE_HOST, one row a
# value and whether a build accepts it.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/servicehost.cmake)

set(rows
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
set(failures 0)
foreach(row IN LISTS rows)
  string(REPLACE "|" ";" parts "${row}")
  list(GET parts 0 value)
  list(GET parts 1 expected)
  pelorin_check_service_host("${value}" got)
  if(NOT got STREQUAL expected)
    message(SEND_ERROR "\"${value}\": expected ${expected}, got ${got}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} service host row(s) failed")
endif()
message(STATUS "all service host rows passed")
