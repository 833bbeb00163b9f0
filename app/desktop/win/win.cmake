# Windows: the settings in the registry, the hand-over on a local socket of the session, the
# starting console through the Win32 console API, the clipboard and drags through Qt.
set(PELORIN_SETTINGS_SYSTEM win/settingsstore_win.cpp)
set(PELORIN_DESKTOP_SYSTEM
  win/handover_win.cpp
  win/console_win.cpp
  clipboard/selectionreader_qt.cpp)
