#include "desktop/settings/settingsstore_platform.h"

#include <QFile>
#include <QFileInfo>

namespace pelorin {

std::unique_ptr<QSettings> OpenNativeStore()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("kestova"));
}

QString NativeStoreFile() { return {}; }

void KeepOwnerOnly(const QString &path)
{
    if (QFileInfo(path).isFile())
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// The preferences system keeps the store's file; an explicit file is taken as it is.
PathPlace ExamineSettingsFile(const QString &path) { return {path, {}}; }

}  // namespace pelorin
