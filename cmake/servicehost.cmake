# pelorin_check_service_host(<value> <result-var>)
# Sets <result-var> to TRUE when <value> is a usable rebate service setting: an optional
# "http://" or "https://", a host name, IPv4 address or [IPv6 address], an optional ":port"
# from 1 to 65535, and nothing else (no path, no user, no spaces).
function(pelorin_check_service_host value result)
  set(ok FALSE)
  if(value MATCHES "^(https?://)?([A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?|\\[[0-9A-Fa-f:.]+\\])(:([0-9]+))?$")
    set(ok TRUE)
    set(port "${CMAKE_MATCH_5}")
    if(NOT port STREQUAL "" AND (port LESS 1 OR port GREATER 65535 OR port MATCHES "^[0-9][0-9][0-9][0-9][0-9][0-9]"))
      set(ok FALSE)
    endif()
  endif()
  set(${result} ${ok} PARENT_SCOPE)
endfunction()
