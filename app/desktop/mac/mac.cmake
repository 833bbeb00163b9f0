# macOS: the settings in the preferences file; the hand-over and the starting console as on
# other Unix systems; the clipboard and drags through Qt.
set(PELORIN_SETTINGS_SYSTEM mac/settingsstore_mac.cpp unix/ownedpath_unix.cpp)
set(PELORIN_DESKTOP_SYSTEM
  unix/handover_unix.cpp
  unix/console_unix.cpp
  clipboard/selectionreader_qt.cpp)
