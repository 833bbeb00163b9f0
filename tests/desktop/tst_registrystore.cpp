// The settings store on Windows: the registry key HKEY_CURRENT_USER\Software\kestova with the
// string values "alipay" and "rndcode". What the store writes is read back through the
// registry's own functions, and what another program leaves there through the store.
//
// The suite changes the user's own key: whatever it held is saved first and put back at the
// end (the Windows test run also gives it a Wine prefix of its own).
#include "desktop/settings/settingsstore.h"

#include <QtTest>
#include <windows.h>

using namespace pelorin;

namespace {

const wchar_t *const Key = L"Software\\kestova";

// A value as the registry holds it: its type and, for strings, its text.
struct RegistryValue {
    DWORD type = REG_NONE;
    QString text;
    bool exists = false;
};

RegistryValue ReadRaw(const wchar_t *name)
{
    RegistryValue value;
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, Key, name, RRF_RT_ANY | RRF_NOEXPAND, &value.type, nullptr, &size) !=
        ERROR_SUCCESS)
        return value;
    value.exists = true;
    QByteArray data(qsizetype(size), '\0');
    if (RegGetValueW(HKEY_CURRENT_USER, Key, name, RRF_RT_ANY | RRF_NOEXPAND, &value.type, data.data(), &size) !=
        ERROR_SUCCESS)
        return {};
    if (value.type == REG_SZ)
        value.text = QString::fromWCharArray(reinterpret_cast<const wchar_t *>(data.constData()));
    return value;
}

void WriteRawDword(const wchar_t *name, DWORD number)
{
    HKEY key = nullptr;
    QCOMPARE(RegCreateKeyExW(HKEY_CURRENT_USER, Key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
             LONG(ERROR_SUCCESS));
    QCOMPARE(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&number), sizeof number),
             LONG(ERROR_SUCCESS));
    RegCloseKey(key);
}

bool KeyExists()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, Key, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

void DeleteKey() { RegDeleteTreeW(HKEY_CURRENT_USER, Key), RegDeleteKeyW(HKEY_CURRENT_USER, Key); }

}  // namespace

class TestRegistryStore : public QObject {
    Q_OBJECT

    QList<std::pair<QString, RegistryValue>> m_saved;  // the key as it was before the suite

private slots:
    void initTestCase()
    {
        for (const wchar_t *name : {L"alipay", L"rndcode"})
            m_saved.append({QString::fromWCharArray(name), ReadRaw(name)});
    }

    void cleanupTestCase()
    {
        DeleteKey();
        SettingValues values;
        for (const auto &[name, value] : m_saved) {
            if (value.exists && value.type == REG_SZ)
                values.append({name, value.text});
        }
        if (!values.isEmpty())
            QCOMPARE(QtSettingsStore().write(values), std::nullopt);
    }

    void init() { DeleteKey(); }

    void livesInTheUsersRegistryKey()
    {
        QtSettingsStore store;
        QCOMPARE(store.location(), QStringLiteral("\\HKEY_CURRENT_USER\\Software\\kestova"));
        QCOMPARE(store.refusal(), std::nullopt);
    }

    void writesStringValuesCreatingTheKey()
    {
        QVERIFY(!KeyExists());
        QtSettingsStore store;
        const QString account = QString::fromUtf8("张三@例子.cn");
        QCOMPARE(store.write({{QStringLiteral("alipay"), account}, {QStringLiteral("rndcode"), QStringLiteral("004215370986")}}),
                 std::nullopt);
        QVERIFY(KeyExists());
        const RegistryValue alipay = ReadRaw(L"alipay");
        QCOMPARE(alipay.type, DWORD(REG_SZ));
        QCOMPARE(alipay.text, account);
        const RegistryValue code = ReadRaw(L"rndcode");
        QCOMPARE(code.type, DWORD(REG_SZ));
        QCOMPARE(code.text, QStringLiteral("004215370986"));
    }

    void readsWhatTheRegistryHolds()
    {
        QtSettingsStore store;
        QCOMPARE(store.read(QStringLiteral("rndcode")).kind, SettingValue::Kind::Absent);  // no key yet
        QVERIFY(KeyExists());  // opened as the start opens it: created when missing
        QCOMPARE(store.write({{QStringLiteral("rndcode"), QStringLiteral("000987654321")}}), std::nullopt);
        const SettingValue code = store.read(QStringLiteral("rndcode"));
        QCOMPARE(code.kind, SettingValue::Kind::String);
        QCOMPARE(code.text, QStringLiteral("000987654321"));
        QCOMPARE(store.read(QStringLiteral("alipay")).kind, SettingValue::Kind::Absent);
    }

    void valueOfAnotherTypeIsUnreadable()
    {
        WriteRawDword(L"rndcode", 42);
        const SettingValue code = QtSettingsStore().read(QStringLiteral("rndcode"));
        QCOMPARE(code.kind, SettingValue::Kind::Unreadable);
        QCOMPARE(code.text, QStringLiteral("保存的本机用户代码无法读取（它不是文字）。"));
    }
};

QTEST_GUILESS_MAIN(TestRegistryStore)

#include "tst_registrystore.moc"
