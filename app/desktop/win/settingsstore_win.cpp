#include "desktop/settings/settingsstore_platform.h"

namespace pelorin {

std::unique_ptr<QSettings> OpenNativeStore()
{
    return std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER\\Software\\kestova"),
                                       QSettings::NativeFormat);
}

QString NativeStoreFile() { return {}; }

// The registry key inherits the user's own access rights; an explicit file keeps the access
// rights of the folder it is in.
void KeepOwnerOnly(const QString &) {}

// The registry key and the user's profile folder are closed to other users by their access
// lists; an explicit file keeps the access rights of the folder it is in.
PathPlace ExamineSettingsFile(const QString &path) { return {path, {}}; }

}  // namespace pelorin
