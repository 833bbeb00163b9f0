#include "settingsstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <memory>

namespace settingserrors {
QString InvalidDataType(const QString &name) { return QStringLiteral("Invalid data type for '%1'").arg(name); }
QString GetDataFailed(const QString &name) { return QStringLiteral("Failed to get data for '%1'").arg(name); }
QString SetDataFailed(const QString &name) { return QStringLiteral("Failed to set data for '%1'").arg(name); }
QString CreateKeyFailed(const QString &key) { return QStringLiteral("Failed to create key %1").arg(key); }
}  // namespace settingserrors

namespace {

constexpr QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

std::unique_ptr<QSettings> OpenStore(const QString &iniPath)
{
    if (!iniPath.isEmpty())
        return std::make_unique<QSettings>(iniPath, QSettings::IniFormat);
#ifdef Q_OS_WIN
    return std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER\\Software\\kestova"),
                                       QSettings::NativeFormat);
#else
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("kestova"));
#endif
}

// Whether the values live in a plain INI file that this store creates and guards itself
// (Linux and other Unix systems, or an explicit file). The Windows registry and the macOS
// preferences system keep their own files.
bool IsIniFile(const QSettings &settings)
{
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    return settings.format() == QSettings::IniFormat;
#else
    Q_UNUSED(settings);
    return true;
#endif
}

// Creates the settings file (and its folder) before the first write, owner-only from the
// first byte, so the file never exists with wider permissions. QSettings replaces the file
// through a temporary copy that keeps the existing file's permissions.
bool PrepareFile(const QString &path)
{
    QFileInfo info(path);
    if (info.exists())
        return info.isFile() || info.isSymLink();
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, OwnerOnly))
        return QFileInfo(path).isFile();  // someone else created it meanwhile
    return true;
}

}  // namespace

QtSettingsStore::QtSettingsStore() = default;

QtSettingsStore::QtSettingsStore(const QString &iniPath) : m_iniPath(iniPath) {}

QString QtSettingsStore::location() const { return OpenStore(m_iniPath)->fileName(); }

SettingValue QtSettingsStore::read(const QString &name)
{
    const auto settings = OpenStore(m_iniPath);
    if (settings->status() == QSettings::AccessError)
        return {SettingValue::Kind::Unreadable, settingserrors::GetDataFailed(name)};
    if (!settings->contains(name))
        return {SettingValue::Kind::Absent, {}};
    const QVariant value = settings->value(name);
    if (value.typeId() != QMetaType::QString)
        return {SettingValue::Kind::Unreadable, settingserrors::InvalidDataType(name)};
    return {SettingValue::Kind::String, value.toString()};
}

std::optional<QString> QtSettingsStore::write(const SettingValues &values)
{
    if (values.isEmpty())
        return std::nullopt;
    auto settings = OpenStore(m_iniPath);
    const bool iniFile = IsIniFile(*settings);
    const QString path = settings->fileName();
    if (iniFile) {
        const bool existed = QFileInfo::exists(path);
        if (!PrepareFile(path))
            return existed ? settingserrors::SetDataFailed(values.first().first)
                           : settingserrors::CreateKeyFailed(QString::fromLatin1(KeyName));
        if (!existed)
            settings = OpenStore(m_iniPath);  // see the new (empty) file
    }
    for (const auto &[name, text] : values)
        settings->setValue(name, text);
    settings->sync();
    if (settings->status() != QSettings::NoError)
        return settingserrors::SetDataFailed(values.first().first);
#ifndef Q_OS_WIN
    if (QFileInfo(path).isFile())
        QFile::setPermissions(path, OwnerOnly);  // also narrows a file made by an older version
#endif
    return std::nullopt;
}
