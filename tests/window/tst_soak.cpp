// Soak check of the item lookup: a thousand lookups through the real window against a loopback
// service whose replies mix good items, malformed replies, resets, empty replies and
// redirects. Every lookup must end with its own outcome, one request (two for a redirect), and
// the lookup button back as it was.
#include "windowtests.h"
#include "controls.h"

#include "service/text.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <QtTest>
#include <algorithm>
#include <array>

using namespace pelorin;

using Box = FakeMessageBoxes::Box;

namespace {
const QString Code = QStringLiteral("000246813579");
constexpr int Lookups = 1000;

enum class Kind {
    Good,              // five fields
    GoodExtraFields,   // seven fields: the first five count
    OneField,
    TwoFields,
    ThreeFields,
    FourFields,
    Gbk,               // five fields, but in GBK: not UTF-8, so the reply reads as empty
    ServerError,       // 500 with a good body
    NotFound,          // 404, empty body
    ResetAtOnce,       // RST right after accept
    ResetMidReply,     // head and part of the body, then RST
    CutShort,          // Content-Length larger than the body, then FIN
    Empty,             // 200, empty body
    RedirectWithoutLocation,
    Redirect,          // 302 to a path on the same host, then a good reply
    RedirectAbsolute,  // 302 to an absolute URL, then a good reply
};
constexpr std::array AllKinds{
    Kind::Good,        Kind::GoodExtraFields, Kind::OneField,    Kind::TwoFields,
    Kind::ThreeFields, Kind::FourFields,      Kind::Gbk,         Kind::ServerError,
    Kind::NotFound,    Kind::ResetAtOnce,     Kind::ResetMidReply, Kind::CutShort,
    Kind::Empty,       Kind::RedirectWithoutLocation, Kind::Redirect, Kind::RedirectAbsolute,
};

const char *KindName(Kind kind)
{
    switch (kind) {
    case Kind::Good: return "good";
    case Kind::GoodExtraFields: return "good, extra fields";
    case Kind::OneField: return "one field";
    case Kind::TwoFields: return "two fields";
    case Kind::ThreeFields: return "three fields";
    case Kind::FourFields: return "four fields";
    case Kind::Gbk: return "GBK bytes";
    case Kind::ServerError: return "500";
    case Kind::NotFound: return "404";
    case Kind::ResetAtOnce: return "reset at once";
    case Kind::ResetMidReply: return "reset mid-reply";
    case Kind::CutShort: return "cut short";
    case Kind::Empty: return "empty";
    case Kind::RedirectWithoutLocation: return "302 without Location";
    case Kind::Redirect: return "302 relative";
    case Kind::RedirectAbsolute: return "302 absolute";
    }
    return "?";
}

// What the first tab shows of the last item that was looked up successfully.
struct Shown {
    QString name, price, rate, saving, link;
    bool buyEnabled = false;
};

struct Item {
    QString name, link, price, rate, saving;
    QByteArray reply() const
    {
        return QStringList{name, link, price, rate, saving}.join(QLatin1Char(',')).toUtf8();
    }
};

Item ItemFor(int i)
{
    return {QStringLiteral("棉袜%1号").arg(i), QStringLiteral("http://s.click.taobao.com/t?e=%1").arg(i),
            QStringLiteral("%1.%2").arg(i).arg(i % 100, 2, 10, QLatin1Char('0')),
            QStringLiteral("%1.5").arg(i % 30), QStringLiteral("0.%1").arg(i % 90 + 10)};
}

QByteArray Gbk(const QString &text)
{
    QStringEncoder encoder("GBK", QStringConverter::Flag::Stateless);
    return encoder.encode(text);
}
}  // namespace

class TestSoak : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void thousandLookups();

private:
    void lookUp(int i, Kind kind);

    ScriptServer m_server;
    std::unique_ptr<FakeSeams> m_seams;
    std::unique_ptr<MainWindow> m_form;
    Shown m_shown;
    int m_connections = 0;  // expected so far
};

void TestSoak::initTestCase()
{
    QVERIFY(m_server.start());
    // The GBK reply must really be a body that is not UTF-8: it then reads as the empty reply.
    const QByteArray gbk = Gbk(QString::fromUtf8(ItemFor(1).reply()));
    QVERIFY(gbk.startsWith("\xc3\xde\xcd\xe0"));  // 棉袜
    QVERIFY(pelorin::DecodeReply(gbk).isEmpty());
}

void TestSoak::lookUp(int i, Kind kind)
{
    const Item item = ItemFor(i);
    const QString address = QStringLiteral("http://item.taobao.com/item.htm?spm=a1z10&id=%1").arg(i);
    const QByteArray requestLine = "GET /softconn.aspx?action=getshopinfo&urlstr=" + address.toLatin1() +
                                   "&code=" + Code.toLatin1() + " HTTP/1.1\r\n";
    const QStringList fields{item.name, item.link, item.price, item.rate, item.saving};
    const auto firstFields = [&](int n) { return fields.mid(0, n).join(QLatin1Char(',')).toUtf8(); };

    std::optional<Box> box;   // the one box this lookup shows, if any
    bool showsItem = false;   // the item's details go on display
    int connections = 1;
    QByteArray redirectTarget;  // the request line of the second request of a redirect
    switch (kind) {
    case Kind::Good:
        m_server.enqueue(Script::reply(200, item.reply()));
        showsItem = true;
        break;
    case Kind::GoodExtraFields:
        m_server.enqueue(Script::reply(200, item.reply() + ",extra,更多"));
        showsItem = true;
        break;
    case Kind::OneField:
    case Kind::TwoFields:
    case Kind::ThreeFields:
    case Kind::FourFields:
        m_server.enqueue(Script::reply(200, firstFields(int(kind) - int(Kind::OneField) + 1)));
        box = NetworkBox;
        break;
    case Kind::Gbk:
        m_server.enqueue(Script::reply(200, Gbk(QString::fromUtf8(item.reply()))));
        box = NoRebateBox;
        break;
    case Kind::ServerError:
        m_server.enqueue(Script::reply(500, item.reply()));
        box = NetworkBox;
        break;
    case Kind::NotFound:
        m_server.enqueue(Script::reply(404, QByteArray()));
        box = NetworkBox;
        break;
    case Kind::ResetAtOnce:
        m_server.enqueue(Script::resetAtOnce());
        box = NetworkBox;
        break;
    case Kind::ResetMidReply:
        m_server.enqueue(Script()
                             .send("HTTP/1.1 200 OK\r\nContent-Length: 200\r\n\r\n" + firstFields(2))
                             .delay(2)
                             .reset());
        box = NetworkBox;
        break;
    case Kind::CutShort:
        m_server.enqueue(Script::raw("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n" + item.reply()));
        box = NetworkBox;
        break;
    case Kind::Empty:
        m_server.enqueue(Script::reply(200, QByteArray()));
        box = NoRebateBox;
        break;
    case Kind::RedirectWithoutLocation:
        m_server.enqueue(Script::reply(302, item.reply()));
        box = NetworkBox;
        break;
    case Kind::Redirect:
    case Kind::RedirectAbsolute: {
        const QByteArray path = "/softconn.aspx?action=getshopinfo&moved=" + QByteArray::number(i);
        const QByteArray location =
            kind == Kind::Redirect ? path : "http://" + m_server.hostPort() + path;
        m_server.enqueue(Script::reply(302, QByteArray("moved"), "Location: " + location + "\r\n"));
        m_server.enqueue(Script::reply(200, item.reply()));
        redirectTarget = "GET " + path + " HTTP/1.1\r\n";
        showsItem = true;
        connections = 2;
        break;
    }
    }

    const qsizetype boxesBefore = m_seams->boxes.shown.size();
    const qsizetype urlsBefore = m_seams->urls.opened.size();
    const int firstConnection = m_connections;
    Controls(*m_form).addressEdit->setText(address);
    QTest::mouseClick(Controls(*m_form).lookUpButton, Qt::LeftButton);
    // The click returns at once with the request on its way and the button waiting.
    QCOMPARE(m_form->pendingRequests(), 1);
    QVERIFY(!Controls(*m_form).lookUpButton->isEnabled());
    QCOMPARE(Controls(*m_form).lookUpButton->text(), WaitCaption);

    QVERIFY(WaitForReplies(*m_form));
    m_connections += connections;
    QVERIFY(m_server.waitForFinished(m_connections, 10000));
    QCOMPARE(m_server.connectionCount(), m_connections);
    QCOMPARE(m_server.pendingScripts(), 0);

    // Exactly its own request reached the service (a redirect adds the one to the new place).
    const QList<QByteArray> requests = m_server.requests();
    if (kind != Kind::ResetAtOnce) {
        const QByteArray first = requests.at(firstConnection);
        QVERIFY2(first.startsWith(requestLine), first.constData());
    }
    if (connections == 2) {
        const QByteArray second = requests.at(firstConnection + 1);
        QVERIFY2(second.startsWith(redirectTarget), second.constData());
    }

    // Its one outcome.
    if (showsItem)
        m_shown = {item.name, item.price + QStringLiteral("元"), item.rate + QStringLiteral("%"),
                   item.saving + QStringLiteral("元"), item.link, true};
    const QList<Box> boxes = m_seams->boxes.shown.mid(boxesBefore);
    QCOMPARE(boxes, box ? QList<Box>{*box} : QList<Box>{});
    const MainControls ui(*m_form);
    QCOMPARE(ui.nameValue->text(), m_shown.name);
    QCOMPARE(ui.priceValue->text(), m_shown.price);
    QCOMPARE(ui.rateValue->text(), m_shown.rate);
    QCOMPARE(ui.savingValue->text(), m_shown.saving);
    QCOMPARE(m_form->state().buyUrl, m_shown.link);
    QCOMPARE(ui.buyButton->isEnabled(), m_shown.buyEnabled);

    // The lookup button is back, and nothing is left waiting.
    QVERIFY(ui.lookUpButton->isEnabled());
    QCOMPARE(ui.lookUpButton->text(), LookupCaption);
    QCOMPARE(m_form->pendingRequests(), 0);

    // The buy button opens the link of the item on display.
    if (m_shown.buyEnabled && (showsItem || i % 10 == 0)) {
        QTest::mouseClick(Controls(*m_form).buyButton, Qt::LeftButton);
        QCOMPARE(m_seams->urls.opened.size(), urlsBefore + 1);
        QCOMPARE(m_seams->urls.opened.constLast(), m_shown.link.toUtf8());
    } else {
        QCOMPARE(m_seams->urls.opened.size(), urlsBefore);
    }
}

void TestSoak::thousandLookups()
{
    m_seams = std::make_unique<FakeSeams>();
    m_seams->settings.set(QStringLiteral("rndcode"), Code);
    m_form = ShownWindow(*m_seams, m_server.hostPort());
    QVERIFY(m_form);
    QVERIFY(m_seams->boxes.shown.isEmpty());

    // Rounds of every kind in a shuffled order, the same order on every run.
    QRandomGenerator random(20240611);
    QList<Kind> order;
    while (order.size() < Lookups) {
        std::array round = AllKinds;
        std::shuffle(round.begin(), round.end(), random);
        order.append(QList<Kind>(round.begin(), round.end()));
    }
    order.resize(Lookups);

    QElapsedTimer clock;
    clock.start();
    QMap<Kind, int> counts;
    for (int i = 0; i < Lookups; ++i) {
        lookUp(i + 1, order.at(i));
        if (QTest::currentTestFailed()) {
            qWarning("lookup %d (%s) failed", i + 1, KindName(order.at(i)));
            return;
        }
        ++counts[order.at(i)];
    }
    QCOMPARE(counts.size(), qsizetype(AllKinds.size()));
    QCOMPARE(m_server.connectionCount(), m_connections);
    qInfo("%d lookups, %d connections in %lld ms", Lookups, m_connections, clock.elapsed());

    m_form.reset();
    m_seams.reset();
}

QTEST_MAIN(TestSoak)

#include "tst_soak.moc"
