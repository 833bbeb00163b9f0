# Wayland sessions: the clipboard and the primary selection on event queues of the reader's own.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PELORIN_WAYLAND REQUIRED IMPORTED_TARGET wayland-client)
list(APPEND PELORIN_DESKTOP_SYSTEM wayland/selectionreader_wayland.cpp)
list(APPEND PELORIN_DESKTOP_SYSTEM_LIBS PkgConfig::PELORIN_WAYLAND Qt6::GuiPrivate)
# The primary selection (the middle click's paste) of Wayland compositors, whose client code
# wayland-scanner makes from the protocol's description in wayland-protocols.
enable_language(C)
pkg_check_modules(PELORIN_WAYLAND_PROTOCOLS REQUIRED wayland-protocols)
pkg_get_variable(PELORIN_WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
pkg_check_modules(PELORIN_WAYLAND_SCANNER REQUIRED wayland-scanner)
pkg_get_variable(PELORIN_WAYLAND_SCANNER wayland-scanner wayland_scanner)
set(primary_xml ${PELORIN_WAYLAND_PROTOCOLS_DIR}/unstable/primary-selection/primary-selection-unstable-v1.xml)
set(primary_header ${CMAKE_CURRENT_BINARY_DIR}/primary-selection-unstable-v1-client-protocol.h)
set(primary_code ${CMAKE_CURRENT_BINARY_DIR}/primary-selection-unstable-v1-protocol.c)
add_custom_command(OUTPUT ${primary_header} ${primary_code}
  COMMAND ${PELORIN_WAYLAND_SCANNER} client-header ${primary_xml} ${primary_header}
  COMMAND ${PELORIN_WAYLAND_SCANNER} private-code ${primary_xml} ${primary_code}
  DEPENDS ${primary_xml} VERBATIM)
list(APPEND PELORIN_DESKTOP_SYSTEM ${primary_header} ${primary_code})
list(APPEND PELORIN_DESKTOP_SYSTEM_INCLUDES ${CMAKE_CURRENT_BINARY_DIR})
