# X11 sessions: the clipboard and drags on a libxcb connection of the reader's own.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PELORIN_XCB REQUIRED IMPORTED_TARGET xcb)
list(APPEND PELORIN_DESKTOP_SYSTEM x11/selectionreader_xcb.cpp)
list(APPEND PELORIN_DESKTOP_SYSTEM_LIBS PkgConfig::PELORIN_XCB)
