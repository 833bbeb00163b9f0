#include "desktop/settingsstore_platform.h"

#include <QFile>
#include <QFileInfo>

std::unique_ptr<QSettings> OpenNativeStore()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("kestova"));
}

bool IsIniFile(const QSettings &) { return true; }

void KeepOwnerOnly(const QString &path)
{
    if (QFileInfo(path).isFile())
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
