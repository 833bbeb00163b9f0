#pragma once
// Where each operating system keeps the store (settingsstore_unix.cpp, settingsstore_win.cpp,
// settingsstore_mac.cpp).
#include "desktop/settings/ownedpath.h"

#include <QSettings>
#include <QString>
#include <memory>

namespace pelorin {

// The user's own store in the system's native place.
std::unique_ptr<QSettings> OpenNativeStore();

// The plain INI file that holds the native store, which the store creates and guards itself
// (Linux and other Unix systems); empty where the system keeps the store in its own files (the
// Windows registry, the macOS preferences system).
QString NativeStoreFile();

// The system's own store as the shopper is told of it ("注册表项
// HKEY_CURRENT_USER\Software\kestova"); only asked where NativeStoreFile() is empty.
QString NativeStorePlace();

// After a write: the settings file at `path` is readable and writable by its owner only (also
// narrowing a file made by an older version). Nothing to do where the system keeps the store.
void KeepOwnerOnly(const QString &path);

// Where the settings file at `path` is once the links on the way are followed (it may not be
// there yet), and whether another user could change it there.
PathPlace ExamineSettingsFile(const QString &path);

}  // namespace pelorin
