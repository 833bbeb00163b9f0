# The checks of the build's service addresses, run at configure time (and by
# tests/service/check_service_host.cmake).

# pelorin_check_host_port(<value> <result-var>)
# Sets <result-var> to TRUE when <value> is a host name, IPv4 address or [IPv6 address] with an
# optional ":port" from 1 to 65535, and nothing else (no scheme, path, user or spaces).
function(pelorin_check_host_port value result)
  set(ok FALSE)
  if(value MATCHES "^([A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?|\\[[0-9A-Fa-f:.]+\\])(:([0-9]+))?$")
    set(ok TRUE)
    set(port "${CMAKE_MATCH_4}")
    if(NOT port STREQUAL "" AND (port LESS 1 OR port GREATER 65535 OR port MATCHES "^[0-9][0-9][0-9][0-9][0-9][0-9]"))
      set(ok FALSE)
    endif()
  endif()
  set(${result} ${ok} PARENT_SCOPE)
endfunction()

# The check behind both settings: an "http://" or "https://" (optional unless `scheme_required`)
# before a host[:port].
function(_pelorin_check_scheme_and_host value scheme_required result)
  set(rest "${value}")
  if(value MATCHES "^https?://")
    string(LENGTH "${CMAKE_MATCH_0}" skip)
    string(SUBSTRING "${value}" ${skip} -1 rest)
  elseif(scheme_required)
    set(rest "")  # no host[:port] is empty
  endif()
  pelorin_check_host_port("${rest}" ok)
  set(${result} ${ok} PARENT_SCOPE)
endfunction()

# pelorin_check_service_host(<value> <result-var>)
# Sets <result-var> to TRUE when <value> is a usable rebate service setting: an optional
# "http://" or "https://" before a host[:port].
function(pelorin_check_service_host value result)
  _pelorin_check_scheme_and_host("${value}" FALSE ok)
  set(${result} ${ok} PARENT_SCOPE)
endfunction()

# pelorin_check_short_link_base(<value> <result-var>)
# Sets <result-var> to TRUE when <value> is a usable base of the marketplace's short links:
# "http://" or "https://" before a host[:port].
function(pelorin_check_short_link_base value result)
  _pelorin_check_scheme_and_host("${value}" TRUE ok)
  set(${result} ${ok} PARENT_SCOPE)
endfunction()
