#pragma once
// The per-user settings store: two named string values, "alipay" and "rndcode", under the key
// Software\kestova. On Windows that is the registry (HKEY_CURRENT_USER\Software\kestova); on
// Linux and macOS the native per-user settings file of the organisation "kestova"
// (~/.config/kestova.conf on Linux), readable and writable by its owner only; folders that the
// store creates for it are its owner's only too. A settings file that is a link is written
// through: the file it leads to holds the values (and is created when missing). A settings
// file that another user could change or replace (it, or a folder on the way to it, belongs to
// someone else or lets others write) is neither read nor written, nor is one that is neither a
// regular file nor a folder (a named pipe, a socket, a device) or is longer than 64 KiB.
//
// A write leaves the other values as they were; in a file, a number or truth value of [General]
// stored in the typed form keeps that form rather than being turned into text.
//
// Every operation opens the store, does its work and closes it again, also after an error.
#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace pelorin {

struct SettingValue {
    enum class Kind {
        Absent,      // no such value (or no store yet): reads as empty, not an error
        String,      // `text` holds the value
        Unreadable,  // the value exists but cannot be read as a string; `text` holds the error
    };
    Kind kind = Kind::Absent;
    QString text;
};

using SettingValues = QList<std::pair<QString, QString>>;  // name → text, written in this order

class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual SettingValue read(const QString &name) = 0;
    // Writes all values together, creating the key when needed. Returns the error text
    // ("Failed to create key Software\kestova", "Failed to set data for 'alipay'") on failure.
    virtual std::optional<QString> write(const SettingValues &values) = 0;
    // Why the store is not to be used at all now, as a message that names its file and the
    // reason; nothing when it may be. While this holds, read() and write() refuse as well.
    virtual std::optional<QString> refusal() { return std::nullopt; }
};

// Error texts of the store, with the value's (or key's) name filled in.
namespace settingserrors {
QString InvalidDataType(const QString &name);  // Invalid data type for 'rndcode'
QString GetDataFailed(const QString &name);    // Failed to get data for 'rndcode'
QString SetDataFailed(const QString &name);    // Failed to set data for 'rndcode'
QString CreateKeyFailed(const QString &key);   // Failed to create key Software\kestova
// Settings file /home/u/.config/kestova.conf not used: /tmp/kestova.conf belongs to another
// user. Pelorin runs with settings kept in memory and saves nothing to it.
QString NotUsed(const QString &file, const QString &why);
}  // namespace settingserrors

// The production store on QSettings.
class QtSettingsStore final : public SettingsStore {
public:
    static constexpr const char *KeyName = "Software\\kestova";
    QtSettingsStore();
    // Uses an INI file at `iniPath` instead of the native location.
    explicit QtSettingsStore(const QString &iniPath);

    SettingValue read(const QString &name) override;
    std::optional<QString> write(const SettingValues &values) override;
    std::optional<QString> refusal() override;

    // Where the values live (file path, or the registry path on Windows).
    QString location() const;

private:
    QString m_iniPath;  // empty: native location
};

}  // namespace pelorin
