#include "desktop/settings/settingsstore_platform.h"

#include "desktop/settings/settingsstore.h"

namespace pelorin {

std::unique_ptr<QSettings> OpenNativeStore()
{
    return std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER\\Software\\kestova"),
                                       QSettings::NativeFormat);
}

QString NativeStorePlace() { return QStringLiteral("注册表项 HKEY_CURRENT_USER\\Software\\kestova"); }

QString NativeStoreFile() { return {}; }

// The registry key inherits the user's own access rights; an explicit file keeps the access
// rights of the folder it is in.
void KeepOwnerOnly(const QString &) {}

// The registry key and the user's profile folder are closed to other users by their access
// lists; an explicit file keeps the access rights of the folder it is in.
PathPlace ExamineSettingsFile(const QString &path)
{
    PathPlace place;
    place.file = path;
    return place;
}

}  // namespace pelorin
