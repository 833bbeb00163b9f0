# Linux and other Unix systems with X11 or Wayland desktops: the settings file, the hand-over
# and the starting console of Unix, and the clipboard and drags of X11 and Wayland sessions
# read on connections of the reader's own (libxcb, libwayland-client; Qt's native interface
# gives the Wayland one).
set(PELORIN_SETTINGS_SYSTEM unix/settingsstore_unix.cpp unix/ownedpath_unix.cpp)
if(PELORIN_FUZZ)
  return()
endif()
set(PELORIN_DESKTOP_SYSTEM
  unix/handover_unix.cpp
  unix/console_unix.cpp
  unix/selectionreader_unix.h unix/selectionreader_unix.cpp)
include(x11/x11.cmake)
include(wayland/wayland.cmake)
