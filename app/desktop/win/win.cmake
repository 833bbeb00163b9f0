# Windows: the settings in the registry, the hand-over on a named pipe of the user's own, the
# starting console through the Win32 console API, the clipboard read on a thread of the reader's
# own (a delayed-rendering owner may never answer).
set(PELORIN_SETTINGS_SYSTEM win/settingsstore_win.cpp)
set(PELORIN_DESKTOP_SYSTEM
  win/handover_win.cpp
  win/console_win.cpp
  win/selectionreader_win.cpp)
