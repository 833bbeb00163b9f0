# Wayland sessions: the clipboard and drags on an event queue of the reader's own.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PELORIN_WAYLAND REQUIRED IMPORTED_TARGET wayland-client)
list(APPEND PELORIN_DESKTOP_SYSTEM wayland/selectionreader_wayland.cpp)
list(APPEND PELORIN_DESKTOP_SYSTEM_LIBS PkgConfig::PELORIN_WAYLAND Qt6::GuiPrivate)
