#pragma once
// Where each operating system keeps the store (settingsstore_unix.cpp, settingsstore_win.cpp,
// settingsstore_mac.cpp).
#include <QSettings>
#include <QString>
#include <memory>

// The user's own store in the system's native place.

namespace pelorin {

std::unique_ptr<QSettings> OpenNativeStore();

// Whether `settings` live in a plain INI file that the store creates and guards itself (Linux
// and other Unix systems, or an explicit file). The Windows registry and the macOS preferences
// system keep their own files.
bool IsIniFile(const QSettings &settings);

// After a write: the settings file at `path` is readable and writable by its owner only (also
// narrowing a file made by an older version). Nothing to do where the system keeps the store.
void KeepOwnerOnly(const QString &path);

// Where the settings file at `path` is once the links on the way are followed (it may not be
// there yet), and whether another user could change it there.
struct SettingsFilePlace {
    QString file;    // the file the path leads to; empty when its links go round in a circle
    QString unsafe;  // empty, or why the file must not be used: who else could change it
};
SettingsFilePlace ExamineSettingsFile(const QString &path);

}  // namespace pelorin
