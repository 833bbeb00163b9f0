#include "desktop/settings/settingsstore_platform.h"

#include "desktop/settings/settingsstore.h"

#include <QFile>
#include <QFileInfo>

namespace pelorin {

std::unique_ptr<QSettings> OpenNativeStore()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("kestova"));
}

QString NativeStorePlace() { return QStringLiteral("系统偏好设置中的 kestova"); }

QString NativeStoreFile() { return {}; }

void KeepOwnerOnly(const QString &path)
{
    if (QFileInfo(path).isFile())
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// The preferences system keeps the store's file; an explicit file is taken as it is.
PathPlace ExamineSettingsFile(const QString &path)
{
    PathPlace place;
    place.file = path;
    return place;
}

}  // namespace pelorin
