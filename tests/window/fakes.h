#pragma once
// Test doubles for the window's seams, and small helpers for driving a MainWindow offscreen
// against a loopback ScriptServer. Header-only; shared by the window suites and the
// benchmarks.
#include "window/lookuptab.h"
#include "window/mainwindow.h"
#include "window/purchasestab.h"
#include "window/searchtab.h"
#include "window/withdrawaltab.h"
#include "window/accountbar.h"
#include "desktop/fonts.h"
#include "desktop/messageboxes.h"
#include "desktop/urlopener.h"
#include "desktop/settings/settingsstore.h"
#include "support/scriptserver.h"

#include <QCoreApplication>
#include <QtCore/qtestsupport_core.h>
#include <QDeadlineTimer>
#include <QList>
#include <QMap>
#include <QThread>
#include <QTreeWidget>
#include <functional>
#include <optional>

namespace pelorin {

// Records every box instead of showing it. `onShow` (optional) runs inside show(), where a
// real modal box would be running its own event loop.
class FakeMessageBoxes final : public MessageBoxes {
public:
    struct Box {
        MessageIcon icon;
        QString title;
        QString text;
        bool operator==(const Box &other) const
        {
            return icon == other.icon && title == other.title && text == other.text;
        }
    };
    void show(MessageIcon icon, const QString &title, const QString &text) override
    {
        shown.append({icon, title, text});
        if (onShow)
            onShow(shown.last());
    }
    // Recorded as a box, too; answered with `proceeds` (default: stay).
    bool ask(MessageIcon icon, const QString &title, const QString &text, const QString &proceed,
             const QString &stay) override
    {
        asked.append({proceed, stay});
        show(icon, title, text);
        return proceeds;
    }
    Box last() const { return shown.isEmpty() ? Box{MessageIcon::Error, {}, {}} : shown.last(); }
    QList<Box> shown;
    QList<std::pair<QString, QString>> asked;  // the buttons of each question: proceed, stay
    bool proceeds = false;
    std::function<void(const Box &)> onShow;
};

inline char *toString(const FakeMessageBoxes::Box &box)
{
    const char *icon = box.icon == MessageIcon::Warning       ? "Warning"
                       : box.icon == MessageIcon::Information ? "Information"
                                                               : "Error";
    return qstrdup(QStringLiteral("{%1, \"%2\", \"%3\"}")
                       .arg(QLatin1String(icon), box.title, box.text)
                       .toUtf8()
                       .constData());
}

// Records every URL handed to the browser; with `fails` set, no browser can be started.
class FakeUrlOpener final : public UrlOpener {
public:
    bool open(const QByteArray &url) override
    {
        opened.append(url);
        return !fails;
    }
    QList<QByteArray> opened;
    bool fails = false;
};

// A settings store in memory. Values can be made unreadable, and writes can be made to fail.
class MemorySettingsStore final : public SettingsStore {
public:
    SettingValue read(const QString &name) override
    {
        ++reads;
        return values.value(name, SettingValue{});
    }
    std::optional<QString> write(const SettingValues &written) override
    {
        writes.append(written);
        if (failWrites)
            return failWrites;
        for (const auto &[name, text] : written)
            values.insert(name, SettingValue{SettingValue::Kind::String, text});
        return std::nullopt;
    }
    void set(const QString &name, const QString &text)
    {
        values.insert(name, SettingValue{SettingValue::Kind::String, text});
    }
    void setUnreadable(const QString &name)
    {
        values.insert(name, SettingValue{SettingValue::Kind::Unreadable, settingserrors::InvalidDataType(name)});
    }
    QString text(const QString &name) const { return values.value(name).text; }
    bool has(const QString &name) const { return values.contains(name); }

    QMap<QString, SettingValue> values;
    QList<SettingValues> writes;          // every write() call, in order
    std::optional<QString> failWrites;    // set: every write fails with this text
    int reads = 0;
};

// The seams of one test window. `environment(host)` points the window at a loopback server
// (ScriptServer::hostPort()).
struct FakeSeams {
    FakeMessageBoxes boxes;
    FakeUrlOpener urls;
    MemorySettingsStore settings;

    AppEnvironment environment(const QByteArray &serviceHost = "127.0.0.1:9")
    {
        AppEnvironment env;
        env.boxes = &boxes;
        env.urls = &urls;
        env.settings = &settings;
        env.serviceHost = serviceHost;
        env.serviceOptions.connectTimeoutMs = 5000;
        env.serviceOptions.readTimeoutMs = 5000;
        return env;
    }
};

// How long a suite waits for replies (a failing wait is a failing test, not a timing
// assertion).
inline constexpr int ReplyWaitMs = 15000;

// The installation code the suites store before the window starts.
inline const QString InstallationCode = QStringLiteral("000123456789");

// The service's reply `body`, served as its pages are (an HTML content type).
inline Script PageReplyScript(const QByteArray &body)
{
    return Script::reply(200, body, "Content-Type: text/html; charset=utf-8\r\n");
}

// Waits until the window has no request in flight and every completion has been delivered.
inline bool WaitForReplies(MainWindow &form, int timeoutMs = ReplyWaitMs)
{
    const bool idle = QTest::qWaitFor([&] { return form.pendingRequests() == 0; }, timeoutMs);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();  // queued completions
    return idle;
}

// The request target of a recorded request: its first line without "GET " and " HTTP/1.1".
// Anything else comes back as a marker that matches no target.
inline QByteArray TargetOf(const QByteArray &request)
{
    const QByteArray line = request.left(request.indexOf("\r\n"));
    if (!line.startsWith("GET ") || !line.endsWith(" HTTP/1.1"))
        return "<not a GET request: " + line + ">";
    return line.mid(4, line.size() - 4 - 9);
}

// The request targets of everything `server` has recorded, in order.
inline QList<QByteArray> TargetsOf(const ScriptServer &server)
{
    QList<QByteArray> out;
    for (const QByteArray &request : server.requests())
        out << TargetOf(request);
    return out;
}

// A 200 reply with `body` that starts only after `ms` milliseconds.
inline Script LateReply(int ms, const QByteArray &body)
{
    return Script().delay(ms).send(Script::response(200, body));
}

// The texts of one row of a list, column by column (empty for a row that is not there).
inline QStringList RowTexts(const QTreeWidget *list, int row)
{
    QStringList texts;
    const QTreeWidgetItem *item = list->topLevelItem(row);
    for (int c = 0; item && c < list->columnCount(); ++c)
        texts << item->text(c);
    return texts;
}

// Every row of a list, as RowTexts() gives them.
inline QList<QStringList> Rows(const QTreeWidget *list)
{
    QList<QStringList> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        rows << RowTexts(list, i);
    return rows;
}

// What the first tab shows while an item lookup is possible, and while one is on its way.
inline const QString LookupCaption = QStringLiteral("看看能省多少钱");
inline const QString WaitCaption = QStringLiteral("正在取宝贝详细，请稍等…");

// The box of a request that failed on the network or got an unusable reply.
inline const FakeMessageBoxes::Box NetworkBox{MessageIcon::Warning, QStringLiteral("提示信息"),
                                              QStringLiteral("网络连接失败，请检查网络连接是否正常。")};
// The box of an item lookup answered with nothing: the item earns no rebate.
inline const FakeMessageBoxes::Box NoRebateBox{
    MessageIcon::Information, QStringLiteral("该宝贝不支持返款"),
    QStringLiteral("该宝贝不支持返款，您可选择其它带消保的宝贝或淘宝商城宝贝")};

}  // namespace pelorin
