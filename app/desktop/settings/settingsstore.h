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
    // Writes all values together, creating the key when needed. Returns, on failure, what
    // happened and what the shopper can do about it (settingserrors::WriteFailed).
    virtual std::optional<QString> write(const SettingValues &values) = 0;
    // Why the store is not to be used at all now, as a message that names its file, the reason
    // and what to do; nothing when it may be. While this holds, read() and write() refuse as well.
    virtual std::optional<QString> refusal() { return std::nullopt; }
};

// The store's messages, in the shopper's words: what happened and what the shopper can do.
// `place` names the store as FilePlace() or the system's store does ("注册表项
// HKEY_CURRENT_USER\Software\kestova" on Windows).
namespace settingserrors {
QString FilePlace(const QString &file);        // 设置文件 /home/u/.config/kestova.conf
QString InvalidDataType(const QString &name);  // 保存的支付宝帐号无法读取（它不是文字）。
// The store holds values it does not decode (nested too deeply): neither read nor written.
QString Undecodable(const QString &place);
QString ReadFailed(const QString &place);      // the store could not be read at all
enum class WriteFault { DiskFull, NoPermission, CannotCreate, Undecodable, Other };
QString WriteFailed(const QString &place, WriteFault fault);
// 设置文件 … 没有使用：`why`。本次运行的设置只保存在内存中，关闭后不会保存。`advice`
QString NotUsed(const QString &file, const QString &why, const QString &advice);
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
