// The settings file as start-up and close meet it. The input is the file; the production store
// reads "alipay" and "rndcode" as the window's creation handler does, and writes them back as
// its close handler does: a value that could not be read is not written, a missing or empty
// code is replaced by a new one.
#include "desktop/settings/settingsstore.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdint>
#include <cstdlib>
#include <optional>

using namespace pelorin;

namespace {

bool Same(const SettingValue &a, const SettingValue &b) { return a.kind == b.kind && a.text == b.text; }

// The only shapes a read of the file at `path` can take.
bool WellFormed(const SettingValue &value, const QString &name, const QString &path)
{
    switch (value.kind) {
    case SettingValue::Kind::Absent:
        return value.text.isEmpty();
    case SettingValue::Kind::String:
        return true;
    case SettingValue::Kind::Unreadable:
        return value.text == settingserrors::InvalidDataType(name) ||
               value.text == settingserrors::Undecodable(settingserrors::FilePlace(path)) ||
               value.text == settingserrors::ReadFailed(settingserrors::FilePlace(path));
    }
    return false;
}

// Whether `text` holds a UTF-16 surrogate without its partner. Such a text comes only from an
// escape like \xd800 in the file. The file holds text as UTF-8, which cannot carry it:
// QSettings writes U+FFFD in its place, or pairs it with a partner further on.
bool HasLoneSurrogate(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            return true;
    }
    return false;
}

QString WithoutSurrogates(QString text)
{
    text.removeIf([](QChar c) { return c.isSurrogate() || c == QChar::ReplacementCharacter; });
    return text;
}

// Whether a read finds `written` as it was written (but for what UTF-8 cannot hold).
bool ReadsAsWritten(const SettingValue &read, const QString &written)
{
    if (read.kind != SettingValue::Kind::String)
        return false;
    if (!HasLoneSurrogate(written))
        return read.text == written;
    return WithoutSurrogates(read.text) == WithoutSurrogates(written);
}

bool Undecodable(const SettingValue &value, const QString &path)
{
    return value.kind == SettingValue::Kind::Unreadable &&
           value.text == settingserrors::Undecodable(settingserrors::FilePlace(path));
}

// Marks the file as changed on disk, so that QSettings reads it afresh instead of keeping what
// it read or wrote before.
void Touch(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) ||
        !file.setFileTime(file.fileTime(QFileDevice::FileModificationTime).addSecs(-7),
                          QFileDevice::FileModificationTime))
        std::abort();
}

QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// Qt reserves room for as many elements as a list in a @Variant(...) value claims before it
// reads them (QList::reserve): a claim of millions asks for gigabytes, which a system short
// of memory refuses (Qt then goes on without the reservation) and any other grants as address
// space that is never touched. Here the sanitizer would report the request, or poison shadow
// memory for all of it: refuse requests over a gigabyte instead, as such a system does.
extern "C" const char *__asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=1024";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = [] {
        // QSettings warns about every value it cannot decode.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        return true;
    }();
    Q_UNUSED(quiet);
    // A new folder for every input, in memory where there is memory for it: QSettings keeps
    // files it has read in memory by name, and libFuzzer ends without destructors.
    const QTemporaryDir folder(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                   ? QStringLiteral("/dev/shm/fuzz_settings-XXXXXX")
                                   : QString());
    if (!folder.isValid())
        std::abort();
    const QString path = folder.filePath(QStringLiteral("kestova.conf"));
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(input) != input.size())
            std::abort();
    }

    const QString alipay = QStringLiteral("alipay"), rndcode = QStringLiteral("rndcode");
    QtSettingsStore store(path);
    const SettingValue account = store.read(alipay);
    const SettingValue code = store.read(rndcode);
    // A file longer than a settings file may be is not read, and not written over, at all.
    if (const std::optional<QString> refused = store.refusal()) {
        if (size <= size_t(64 * 1024))
            std::abort();
        const SettingValue asRefused{SettingValue::Kind::Unreadable, *refused};
        if (!Same(account, asRefused) || !Same(code, asRefused) ||
            store.write({{alipay, QStringLiteral("a@b.c")}, {rndcode, QStringLiteral("012345678901")}}) != refused ||
            ReadBytes(path) != input)
            std::abort();
        return 0;
    }
    if (size > size_t(64 * 1024))
        std::abort();
    if (!WellFormed(account, alipay, path) || !WellFormed(code, rndcode, path))
        std::abort();
    // Reading changes nothing: the same answers again, the file as it was.
    if (!Same(store.read(alipay), account) || !Same(store.read(rndcode), code) || ReadBytes(path) != input)
        std::abort();
    // A file that cannot be decoded is so as a whole.
    if (Undecodable(account, path) != Undecodable(code, path))
        std::abort();

    // The close: what was read goes back, a missing or empty code becomes a new one, and
    // a value that could not be read is left as it is stored.
    const bool accountRead = account.kind != SettingValue::Kind::Unreadable;
    const bool codeRead = code.kind != SettingValue::Kind::Unreadable;
    const QString newCode = code.kind == SettingValue::Kind::String && !code.text.isEmpty()
                                ? code.text
                                : QStringLiteral("012345678901");
    SettingValues values;
    if (accountRead)
        values.append({alipay, account.text});
    if (codeRead)
        values.append({rndcode, newCode});
    // Time passes between start and close, and another instance may save the file meanwhile:
    // the close finds it changed on disk and reads it afresh.
    Touch(path);
    const std::optional<QString> failure = store.write(values);
    if (Undecodable(code, path)) {
        // Nothing of it was read, nothing is written over it.
        if (!values.isEmpty() &&
            failure != settingserrors::WriteFailed(settingserrors::FilePlace(path),
                                                   settingserrors::WriteFault::Undecodable))
            std::abort();
        if (ReadBytes(path) != input)
            std::abort();
        return 0;
    }
    if (failure)  // the folder is writable: every write succeeds
        std::abort();

    // A fresh store (as at the next start) finds the values written, and every value it could
    // not read still there.
    Touch(path);
    QtSettingsStore next(path);
    // QSettings writes what it cannot keep as it is in escapes, up to four bytes for one: a file
    // near the bound can come back longer than a settings file may be.
    if (next.refusal()) {
        if (QFileInfo(path).size() <= 64 * 1024)
            std::abort();
        return 0;
    }
    const SettingValue accountAfter = next.read(alipay);
    const SettingValue codeAfter = next.read(rndcode);
    if (Undecodable(accountAfter, path) || Undecodable(codeAfter, path)) {
        // QSettings completed values cut short and so wrote more zero characters than the
        // store decodes. It decoded the file just now, so it can again: the values are there.
        if (!Undecodable(accountAfter, path) || !Undecodable(codeAfter, path))
            std::abort();
        Touch(path);
        QSettings settings(path, QSettings::IniFormat);
        if ((accountRead && !ReadsAsWritten({SettingValue::Kind::String, settings.value(alipay).toString()}, account.text)) ||
            (codeRead && !ReadsAsWritten({SettingValue::Kind::String, settings.value(rndcode).toString()}, newCode)) ||
            (!accountRead && !settings.contains(alipay)) || (!codeRead && !settings.contains(rndcode)))
            std::abort();
        return 0;
    }
    if (accountRead && !ReadsAsWritten(accountAfter, account.text))
        std::abort();
    if (codeRead && !ReadsAsWritten(codeAfter, newCode))
        std::abort();
    if (!accountRead && accountAfter.kind == SettingValue::Kind::Absent)
        std::abort();
    if (!codeRead && codeAfter.kind == SettingValue::Kind::Absent)
        std::abort();
    return 0;
}
