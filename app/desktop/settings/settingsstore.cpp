#include "desktop/settings/settingsstore.h"

#include "desktop/settings/settingsstore_platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QStorageInfo>
#include <algorithm>
#include <memory>

namespace pelorin {

namespace settingserrors {
QString FilePlace(const QString &file) { return QStringLiteral("设置文件 %1").arg(file); }
QString InvalidDataType(const QString &name)
{
    if (name == QLatin1String("alipay"))
        return QStringLiteral("保存的支付宝帐号无法读取（它不是文字）。");
    if (name == QLatin1String("rndcode"))
        return QStringLiteral("保存的本机用户代码无法读取（它不是文字）。");
    return QStringLiteral("保存的设置“%1”无法读取（它不是文字）。").arg(name);
}
QString Undecodable(const QString &place)
{
    return QStringLiteral("%1 的内容无法读取，可能已损坏，或由更新版本的程序写入。为免丢失其中的数据，"
                          "本程序不会改写它；请修复或移走该文件，然后重新启动本程序。")
        .arg(place);
}
QString ReadFailed(const QString &place)
{
    return QStringLiteral("%1 无法读取，可能它不是文件，或没有读取权限。请检查后重新启动本程序。").arg(place);
}
QString WriteFailed(const QString &place, WriteFault fault)
{
    switch (fault) {
    case WriteFault::DiskFull:
        return QStringLiteral("磁盘空间已满，设置无法写入%1。请删除不需要的文件，腾出空间后再试。").arg(place);
    case WriteFault::NoPermission:
        return QStringLiteral("设置无法写入%1：没有写入权限，或该位置是只读的。请检查其权限后再试。").arg(place);
    case WriteFault::CannotCreate:
        return QStringLiteral("无法创建%1：它所在的文件夹不存在，也无法创建。请检查这个路径后再试。").arg(place);
    case WriteFault::Undecodable:
        return Undecodable(place);
    case WriteFault::Other:
        break;
    }
    return QStringLiteral("设置无法写入%1。请检查它及其所在的位置后再试。").arg(place);
}
QString NotUsed(const QString &file, const QString &why, const QString &advice)
{
    return QStringLiteral("设置文件 %1 没有使用：%2。本次运行的设置只保存在内存中，关闭后不会保存。%3")
        .arg(file, why, advice);
}
}  // namespace settingserrors

namespace {

constexpr QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The INI file of the store: `iniPath`, or the native store's file where the store keeps one;
// empty where the system keeps the store.
QString IniFile(const QString &iniPath) { return iniPath.isEmpty() ? NativeStoreFile() : iniPath; }

// QSettings reads an INI file as soon as it is made: only after Refusal() said nothing.
std::unique_ptr<QSettings> OpenStore(const QString &iniPath)
{
    const QString file = IniFile(iniPath);
    if (!file.isEmpty())
        return std::make_unique<QSettings>(file, QSettings::IniFormat);
    return OpenNativeStore();
}

// The file holds two short values (an account name and a twelve-digit code, some hundred bytes
// with the group line). The bound leaves room for values of some kilobytes that a later
// version may add, and keeps the reading (which QSettings does whole, in memory, several times
// over while it parses) instant.
constexpr qint64 MaxFileBytes = 64 * 1024;

// QSettings decodes values of the form @Variant(...) with QDataStream, which follows nested
// lists and maps by recursion without a limit: a file nesting them some ten thousand levels
// deep would overflow the stack, at start if the value is in [General] and at the first write
// otherwise (QSettings then reads every group). Every nested level needs a four-byte type
// number with three zero bytes, and a zero byte comes only from a NUL byte or from an escape
// sequence with the value 0 (\0, \x00, ...). A file with few of both cannot nest deeply; a file
// with more is neither decoded nor written. QSettings writes each zero it decoded as one \0
// again, so a file it rewrote stays on the same side of the bound, unless it had to complete
// values cut short (a size without its numbers comes back with eight more zeros). The bound
// (some 1.5 MB of stack at 4096 levels) leaves room for binary values of some kilobytes.
constexpr qsizetype MaxNesting = 4096;

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// How many characters U+0000 the values of an INI file can hold once unescaped: NUL bytes and
// escape sequences whose value is 0 in its low sixteen bits (QSettings keeps those of a
// character). Counts escapes in keys too, which only errs on the safe side.
qsizetype ZeroCharacters(const QByteArray &data)
{
    qsizetype zeros = 0;
    const qsizetype n = data.size();
    qsizetype i = 0;
    while (i < n) {
        const char c = data[i++];
        if (c == '\0') {
            ++zeros;
        } else if (c == '\\' && i < n) {
            const char kind = data[i++];
            quint32 value = 0;  // wraps; only the low sixteen bits count
            if (kind == 'x' || kind == 'X') {
                bool digits = false;
                for (int d; i < n && (d = HexDigit(data[i])) >= 0; ++i, digits = true)
                    value = value * 16 + quint32(d);
                if (digits && (value & 0xFFFF) == 0)
                    ++zeros;
            } else if (kind >= '0' && kind <= '7') {
                value = quint32(kind - '0');
                for (; i < n && data[i] >= '0' && data[i] <= '7'; ++i)
                    value = value * 8 + quint32(data[i] - '0');
                if ((value & 0xFFFF) == 0)
                    ++zeros;
            }
        }
    }
    return zeros;
}

bool SafeToDecode(const QString &iniFile)
{
    if (iniFile.isEmpty())
        return true;
    QFile file(iniFile);
    if (!file.open(QIODevice::ReadOnly))
        return true;  // absent or unreadable: QSettings decodes nothing of it
    return ZeroCharacters(file.readAll()) <= 3 * MaxNesting;
}

// Whether `values` are what the store holds now.
bool Holds(const QSettings &settings, const SettingValues &values)
{
    for (const auto &[name, text] : values) {
        const QVariant stored = settings.value(name);
        if (stored.typeId() != QMetaType::QString || stored.toString() != text)
            return false;
    }
    return true;
}

// QSettings writes all values of the file again when it writes one, and writes a number or a
// truth value as plain text, also one that the file held in the @Variant form: it would read as
// text afterwards, and a stored value that could not be read as text (an installation code)
// would become one that can. Which values of [General] other than `written` that would be.
QStringList TurnedIntoText(const QSettings &settings, const SettingValues &written)
{
    static const QList<int> Types{QMetaType::Int,  QMetaType::UInt,  QMetaType::LongLong, QMetaType::ULongLong,
                                  QMetaType::Bool, QMetaType::Float, QMetaType::Double};
    QStringList turned;
    for (const QString &key : settings.childKeys()) {
        const bool writtenNow =
            std::any_of(written.cbegin(), written.cend(), [&](const auto &value) { return value.first == key; });
        if (!writtenNow && Types.contains(settings.value(key).typeId()))
            turned.append(key);
    }
    return turned;
}

// The one line of [General] in `data` that holds `key`, or nothing (also when the key needs
// escaping, is there more than once or its value goes on in the next line).
std::optional<QByteArray> GeneralLine(const QByteArray &data, const QString &key)
{
    static const QRegularExpression Plain(QStringLiteral("^[A-Za-z0-9_]+$"));
    if (!Plain.match(key).hasMatch())
        return std::nullopt;
    const QByteArray name = key.toLatin1();
    std::optional<QByteArray> found;
    bool general = true;  // keys before any group line belong to [General]
    for (QByteArray line : data.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith('[')) {
            general = trimmed == "[General]";
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!general || equals < 0 || line.left(equals).trimmed() != name)
            continue;
        if (found || line.endsWith('\\'))
            return std::nullopt;
        found = line;
    }
    return found;
}

// Puts the lines of `keys` in `before` back into the file at `path` that QSettings wrote.
void PutBackLines(const QString &path, const QByteArray &before, const QStringList &keys)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    bool changed = false;
    for (const QString &key : keys) {
        const std::optional<QByteArray> original = GeneralLine(before, key);
        if (!original)
            continue;
        const QByteArray start = key.toLatin1() + '=';
        for (QByteArray &line : lines) {
            if (line.startsWith('[') && line != "[General]")
                break;  // QSettings writes [General] first
            if (line.startsWith(start)) {
                line = *original;
                changed = true;
                break;
            }
        }
    }
    if (!changed)
        return;
    // Replaced whole, as QSettings replaces it (through links, keeping its permissions): a
    // failed write leaves the file as QSettings wrote it.
    QSaveFile replaced(path);
    if (replaced.open(QIODevice::WriteOnly) && replaced.write(lines.join('\n')) >= 0)
        replaced.commit();
}

// Folders that the store creates are its owner's alone, as the XDG base directory rules ask of
// the configuration folder.
constexpr QFileDevice::Permissions OwnerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Creates `folder` and those of its parents that are missing, each owner-only. Folders that
// are there already keep their permissions.
bool MakeFolders(const QString &folder)
{
    QStringList missing;  // outermost first
    for (QString level = QDir::cleanPath(QFileInfo(folder).absoluteFilePath()); !QFileInfo::exists(level);) {
        missing.prepend(level);
        const QString parent = QFileInfo(level).path();
        if (parent == level)
            break;
        level = parent;
    }
    for (const QString &level : std::as_const(missing)) {
        const bool created = QDir().mkdir(level, OwnerOnlyFolder);
        if (!created && !QFileInfo(level).isDir())  // unless someone else created it meanwhile
            return false;
    }
    return QFileInfo(folder).isDir();
}

// Why the file that `place` found is not to be read: only a regular file of a bounded size
// is. Looked at without opening it: opening a named pipe waits for a writer. A folder is let
// through: it cannot be opened as a file, so reading and writing fail with their own errors,
// and the window stays open to try again.
std::optional<QString> NotAFile(const PathPlace &place)
{
    const QFileInfo info(place.file);
    if (place.file.isEmpty() || !info.exists() || info.isDir())
        return std::nullopt;  // made at the first write (or, links in a circle, not at all)
    if (!info.isFile())
        return QStringLiteral("%1 不是普通文件，而是管道、套接字或设备").arg(place.file);
    if (info.size() > MaxFileBytes)
        return QStringLiteral("%1 有 %2 字节，超过了设置文件最多 %3 字节的限制")
            .arg(place.file)
            .arg(info.size())
            .arg(MaxFileBytes);
    return std::nullopt;
}

// Why the store's file at `path` is not to be used, or nothing; `place` is where it leads.
std::optional<QString> Refusal(const QString &path, PathPlace &place)
{
    place = ExamineSettingsFile(path);
    if (!place.unsafe.isEmpty()) {
        const QString why = place.foreignOwner ? QStringLiteral("%1 属于本机的另一个用户").arg(place.culprit)
                                               : QStringLiteral("本机的其他用户可以修改 %1").arg(place.culprit);
        const QString advice = place.foreignOwner
                                   ? QStringLiteral("请移走它，然后重新启动本程序。")
                                   : QStringLiteral("请把它改为只有您自己可以修改（例如执行 chmod go-w %1），"
                                                    "然后重新启动本程序。")
                                         .arg(place.culprit);
        return settingserrors::NotUsed(
            path, why + QStringLiteral("，为防止别人改动您的设置，本程序不读取也不写入它"), advice);
    }
    if (const auto why = NotAFile(place)) {
        place.unsafe = *why;
        return settingserrors::NotUsed(path, *why, QStringLiteral("请移走它，然后重新启动本程序。"));
    }
    return std::nullopt;
}

std::optional<QString> Refusal(const QString &path)
{
    PathPlace place;
    return Refusal(path, place);
}

// Creates the settings file at `path` (and the folders of `file`, where its links lead) before
// the first write, owner-only from the first byte, so the file never exists with wider
// permissions. QSettings writes through links (they stay links) and replaces the file through
// a temporary copy that keeps the existing file's permissions.
bool PrepareFile(const QString &path, const QString &file)
{
    if (file.isEmpty())
        return false;  // links in a circle
    const QFileInfo info(file);
    if (info.exists())
        return info.isFile();
    if (!MakeFolders(info.absolutePath()))
        return false;
    // Opened by its own path: the system follows the links, with its own protections.
    QFile created(path);
    if (!created.open(QIODevice::ReadWrite, OwnerOnly))
        return false;
    return QFileInfo(file).isFile();
}

// The store as the shopper is told of it: its file, or the system's store.
QString Place(const QString &file) { return file.isEmpty() ? NativeStorePlace() : settingserrors::FilePlace(file); }

// Why writing the file at `path` failed, as far as can be seen afterwards: QSettings tells only
// that it failed. The file system of the nearest folder that is there tells whether it is
// read-only or full; a file system with less free space than a settings file may take is taken
// as full. The bound leaves file systems without a size (/proc) out.
settingserrors::WriteFault WriteFaultOf(const QString &path)
{
    using settingserrors::WriteFault;
    QString folder = QFileInfo(path).absolutePath();
    while (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).path();
        if (parent == folder)
            break;
        folder = parent;
    }
    const QStorageInfo storage(folder);
    if (storage.isValid() && storage.isReady()) {
        if (storage.isReadOnly())
            return WriteFault::NoPermission;
        if (storage.bytesTotal() > 0 && storage.bytesAvailable() < MaxFileBytes)
            return WriteFault::DiskFull;
    }
    const QFileInfo file(path);
    if ((file.isFile() && !file.isWritable()) || (QFileInfo(folder).isDir() && !QFileInfo(folder).isWritable()))
        return WriteFault::NoPermission;
    return WriteFault::Other;
}

}  // namespace

QtSettingsStore::QtSettingsStore() = default;

QtSettingsStore::QtSettingsStore(const QString &iniPath) : m_iniPath(iniPath) {}

QString QtSettingsStore::location() const
{
    const QString file = IniFile(m_iniPath);
    return file.isEmpty() ? OpenNativeStore()->fileName() : file;
}

std::optional<QString> QtSettingsStore::refusal()
{
    const QString file = IniFile(m_iniPath);
    return file.isEmpty() ? std::nullopt : Refusal(file);
}

SettingValue QtSettingsStore::read(const QString &name)
{
    const QString file = IniFile(m_iniPath);
    if (!file.isEmpty()) {
        if (const auto refused = Refusal(file))
            return {SettingValue::Kind::Unreadable, *refused};
        if (!SafeToDecode(file))
            return {SettingValue::Kind::Unreadable, settingserrors::Undecodable(Place(file))};
    }
    const auto settings = OpenStore(m_iniPath);
    if (settings->status() == QSettings::AccessError)
        return {SettingValue::Kind::Unreadable, settingserrors::ReadFailed(Place(file))};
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
    const QString path = IniFile(m_iniPath);
    if (!path.isEmpty()) {
        PathPlace place;
        if (const auto refused = Refusal(path, place))
            return *refused;
        const bool existed = QFileInfo::exists(path);
        // Writing makes QSettings decode every group of the file: a file that may nest too
        // deeply is left as it is.
        if (existed && !SafeToDecode(path))
            return settingserrors::WriteFailed(Place(path), settingserrors::WriteFault::Undecodable);
        if (!PrepareFile(path, place.file)) {
            settingserrors::WriteFault fault = WriteFaultOf(path);
            if (fault == settingserrors::WriteFault::Other && !existed)
                fault = settingserrors::WriteFault::CannotCreate;
            return settingserrors::WriteFailed(Place(path), fault);
        }
        if (!existed) {
            // Looked at again now that it is there: another user may have been quicker in a
            // folder that was missing.
            if (const auto refused = Refusal(path))
                return *refused;
        }
    }
    auto settings = OpenStore(m_iniPath);
    const QString written = settings->fileName();
    const QStringList turned = path.isEmpty() ? QStringList() : TurnedIntoText(*settings, values);
    QByteArray before;
    if (!turned.isEmpty()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            before = file.read(MaxFileBytes + 1);
    }
    for (const auto &[name, text] : values)
        settings->setValue(name, text);
    settings->sync();
    QSettings::Status status = settings->status();
    if (status == QSettings::FormatError) {
        // Part of the old contents could not be parsed (QSettings leaves such lines out when
        // it writes the file). That status is kept for good and hides whether the new contents
        // were written, so ask a fresh store: it holds the values if they were written, and
        // it tries once more, reporting an access error, if they are still waiting.
        settings.reset();
        const auto check = OpenStore(m_iniPath);
        status = check->status() == QSettings::AccessError || !Holds(*check, values)
                     ? QSettings::AccessError
                     : QSettings::NoError;
    }
    // The system's store (the registry) refuses a write for want of the right to change it.
    if (status != QSettings::NoError)
        return settingserrors::WriteFailed(Place(path), path.isEmpty() ? settingserrors::WriteFault::NoPermission
                                                                        : WriteFaultOf(path));
    if (!turned.isEmpty())
        PutBackLines(path, before, turned);
    KeepOwnerOnly(written);
    return std::nullopt;
}

}  // namespace pelorin
