#include "desktop/settings/settingsstore.h"

#include "desktop/settings/settingsstore_platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <algorithm>
#include <memory>

namespace pelorin {

namespace settingserrors {
QString InvalidDataType(const QString &name) { return QStringLiteral("Invalid data type for '%1'").arg(name); }
QString GetDataFailed(const QString &name) { return QStringLiteral("Failed to get data for '%1'").arg(name); }
QString SetDataFailed(const QString &name) { return QStringLiteral("Failed to set data for '%1'").arg(name); }
QString CreateKeyFailed(const QString &key) { return QStringLiteral("Failed to create key %1").arg(key); }
QString NotUsed(const QString &file, const QString &why)
{
    return QStringLiteral("Settings file %1 not used: %2. Pelorin runs with settings kept in memory and saves "
                          "nothing to it.")
        .arg(file, why);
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
        return QStringLiteral("%1 is not a file but a pipe, socket or device").arg(place.file);
    if (info.size() > MaxFileBytes)
        return QStringLiteral("%1 is %2 bytes long, more than the %3 bytes a settings file may have")
            .arg(place.file)
            .arg(info.size())
            .arg(MaxFileBytes);
    return std::nullopt;
}

// Why the store's file at `path` is not to be used, or nothing; `place` is where it leads.
std::optional<QString> Refusal(const QString &path, PathPlace &place)
{
    place = ExamineSettingsFile(path);
    if (place.unsafe.isEmpty()) {
        if (const auto why = NotAFile(place))
            place.unsafe = *why;
    }
    if (place.unsafe.isEmpty())
        return std::nullopt;
    return settingserrors::NotUsed(path, place.unsafe);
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
            return {SettingValue::Kind::Unreadable, settingserrors::GetDataFailed(name)};
    }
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
    const QString path = IniFile(m_iniPath);
    if (!path.isEmpty()) {
        PathPlace place;
        if (const auto refused = Refusal(path, place))
            return *refused;
        const bool existed = QFileInfo::exists(path);
        // Writing makes QSettings decode every group of the file: a file that may nest too
        // deeply is left as it is.
        if (existed && !SafeToDecode(path))
            return settingserrors::SetDataFailed(values.first().first);
        if (!PrepareFile(path, place.file))
            return existed ? settingserrors::SetDataFailed(values.first().first)
                           : settingserrors::CreateKeyFailed(QString::fromLatin1(KeyName));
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
    if (status != QSettings::NoError)
        return settingserrors::SetDataFailed(values.first().first);
    if (!turned.isEmpty())
        PutBackLines(path, before, turned);
    KeepOwnerOnly(written);
    return std::nullopt;
}

}  // namespace pelorin
