#include "desktop/settings/settingsstore_platform.h"

#include "desktop/settings/settingsstore.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace pelorin {

// Where QSettings keeps the organisation's native store on these systems, found without
// opening it: QSettings reads its file as soon as it is made.
QString NativeStoreFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/kestova.conf");
}

QString NativeStorePlace() { return settingserrors::FilePlace(NativeStoreFile()); }

std::unique_ptr<QSettings> OpenNativeStore()
{
    return std::make_unique<QSettings>(NativeStoreFile(), QSettings::IniFormat);
}

void KeepOwnerOnly(const QString &path)
{
    if (QFileInfo(path).isFile())
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

PathPlace ExamineSettingsFile(const QString &path) { return ExaminePath(path); }

}  // namespace pelorin
