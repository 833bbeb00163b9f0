// The fourth tab's searches and the bottom row's web links: the exact address each click hands
// to the browser, through the real window's controls.
#include "fakes.h"
#include "support/scriptserver.h"

#include "controls.h"

#include <QtTest>

using namespace pelorin;

namespace {

// init() and linksFollowServiceScheme() put SearchHost and Pid into the window's environment, and
// Search() builds the expected address from the same two. Fixed is not handed to the window, which
// has to produce that text itself.
const QByteArray SearchHost = "s.search.example";
const QByteArray Pid = "mm_4242_0_0";
const QByteArray Fixed = "&search_type=auction&commend=all&at_topsearch=1";

// Takes words that are already percent-encoded, so each row spells out its escapes instead of
// repeating the encoding under test. Empty words still leave "q=" in the address.
QByteArray Search(const QByteArray &encodedWords)
{
    return "http://" + SearchHost + "/browse/search_auction.htm?q=" + encodedWords + "&pid=" + Pid + Fixed;
}

}  // namespace

class TestSearch : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void opensExactUrl_data();
    void opensExactUrl();
    void noBrowserShowsTheAddress_data();
    void noBrowserShowsTheAddress();
    void giftLinkOnlyWhileSignedIn();
    void linksFollowServiceScheme_data();
    void linksFollowServiceScheme();

private:
    QWidget *control(const QString &name) const;

    std::unique_ptr<ScriptServer> m_server;
    std::unique_ptr<FakeSeams> m_seams;
    std::unique_ptr<MainWindow> m_form;
};

void TestSearch::init()
{
    // The links talk to no one: a server that would record any request proves it.
    m_server = std::make_unique<ScriptServer>();
    QVERIFY(m_server->start());
    m_seams = std::make_unique<FakeSeams>();
    m_seams->settings.set(QStringLiteral("rndcode"), InstallationCode);
    AppEnvironment env = m_seams->environment(m_server->hostPort());
    env.searchHost = SearchHost;
    env.affiliatePid = Pid;
    m_form = std::make_unique<MainWindow>(env);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

void TestSearch::cleanup()
{
    // The window goes first because it was built from an environment that m_seams made.
    m_form.reset();
    m_server.reset();
    m_seams.reset();
}

// Searches all descendants by object name. The result is null for an unknown name, so callers
// check it before clicking.
QWidget *TestSearch::control(const QString &name) const
{
    return m_form->findChild<QWidget *>(name);
}

void TestSearch::opensExactUrl_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("words");
    QTest::addColumn<QByteArray>("url");  // "SERVICE" stands for the service host

    const QByteArray mall = "&user_type=1";
    QTest::newRow("袜子, marketplace") << "taobaoSearchButton" << QStringLiteral("袜子") << Search("%CD%E0%D7%D3");
    QTest::newRow("袜子, mall") << "mallSearchButton" << QStringLiteral("袜子") << Search("%CD%E0%D7%D3") + mall;
    QTest::newRow("empty, marketplace") << "taobaoSearchButton" << QString() << Search("");
    QTest::newRow("empty, mall") << "mallSearchButton" << QString() << Search("") + mall;
    QTest::newRow("& and = cannot add a pid")
        << "taobaoSearchButton" << QStringLiteral("a&pid=mm_1_0_0") << Search("a%26pid%3Dmm_1_0_0");
    QTest::newRow("# cannot cut the parameters")
        << "mallSearchButton" << QStringLiteral("t恤#2") << Search("t%D0%F4%232") + mall;
    QTest::newRow("+ % and space")
        << "taobaoSearchButton" << QStringLiteral("1+1 100%") << Search("1%2B1%20100%25");
    QTest::newRow("unreserved characters stay") << "taobaoSearchButton" << QStringLiteral("Az09-._~") << Search("Az09-._~");
    QTest::newRow("other ASCII escaped")
        << "taobaoSearchButton" << QStringLiteral("!*'();:@$,/?[]\"\\") << Search("%21%2A%27%28%29%3B%3A%40%24%2C%2F%3F%5B%5D%22%5C");
    QTest::newRow("outside GBK becomes ?") << "taobaoSearchButton" << QStringLiteral("\U0001F600") << Search("%3F");
    QTest::newRow("home page") << "homeLink" << QStringLiteral("ignored") << QByteArray("http://SERVICE/");
    QTest::newRow("feedback page") << "feedbackLink" << QString() << QByteArray("http://SERVICE/ly.aspx");
    QTest::newRow("gift page") << "giftsLink" << QString() << QByteArray("http://SERVICE/jfgift.aspx");
}

void TestSearch::opensExactUrl()
{
    QFETCH(QString, control);
    QFETCH(QString, words);
    QFETCH(QByteArray, url);
    url.replace("SERVICE", m_server->hostPort());

    m_form->accountBar()->showSignedIn(QStringLiteral("bob"), QStringLiteral("1"));  // the gift link shows
    Controls(*m_form).tabWidget->setCurrentIndex(3);
    Controls(*m_form).searchEdit->setText(words);
    QWidget *target = this->control(control);
    QVERIFY(target);
    QVERIFY(target->isVisible());
    QTest::mouseClick(target, Qt::LeftButton);

    QCOMPARE(m_seams->urls.opened, QList<QByteArray>{url});
    QVERIFY(m_seams->boxes.shown.isEmpty());
    QCOMPARE(Controls(*m_form).searchEdit->text(), words);
    QCOMPARE(m_form->pendingRequests(), 0);
    QCOMPARE(m_server->connectionCount(), 0);
}

// No browser could be started: a box says so, with the address to copy by hand.
void TestSearch::noBrowserShowsTheAddress_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QByteArray>("url");  // "SERVICE" stands for the service host

    QTest::newRow("淘宝网搜索") << "taobaoSearchButton" << Search("%CD%E0%D7%D3");
    QTest::newRow("淘宝商城搜索") << "mallSearchButton" << Search("%CD%E0%D7%D3") + "&user_type=1";
    QTest::newRow("访问网站") << "homeLink" << QByteArray("http://SERVICE/");
    QTest::newRow("问题反馈") << "feedbackLink" << QByteArray("http://SERVICE/ly.aspx");
    QTest::newRow("积分换礼") << "giftsLink" << QByteArray("http://SERVICE/jfgift.aspx");
}

void TestSearch::noBrowserShowsTheAddress()
{
    QFETCH(QString, control);
    QFETCH(QByteArray, url);
    url.replace("SERVICE", m_server->hostPort());

    m_seams->urls.fails = true;
    m_form->accountBar()->showSignedIn(QStringLiteral("bob"), QStringLiteral("1"));
    Controls(*m_form).tabWidget->setCurrentIndex(3);
    Controls(*m_form).searchEdit->setText(QStringLiteral("袜子"));
    QWidget *target = this->control(control);
    QVERIFY(target);
    QTest::mouseClick(target, Qt::LeftButton);

    QCOMPARE(m_seams->urls.opened, QList<QByteArray>{url});
    QCOMPARE(m_seams->boxes.shown,
             (QList<FakeMessageBoxes::Box>{
                 {MessageIcon::Warning, QStringLiteral("提示信息"),
                  QStringLiteral("无法打开浏览器。请复制下面的网址，粘贴到浏览器的地址栏中打开：\n") + QString::fromLatin1(url)}}));
    QCOMPARE(Controls(*m_form).searchEdit->text(), QStringLiteral("袜子"));
}

void TestSearch::giftLinkOnlyWhileSignedIn()
{
    QVERIFY(!Controls(*m_form).giftsLink->isVisible());
    QVERIFY(Controls(*m_form).homeLink->isVisible());
    QVERIFY(Controls(*m_form).feedbackLink->isVisible());

    m_form->accountBar()->showSignedIn(QStringLiteral("bob"), QStringLiteral("1"));
    QVERIFY(Controls(*m_form).giftsLink->isVisible());
    QTest::mouseClick(Controls(*m_form).giftsLink, Qt::LeftButton);
    QCOMPARE(m_seams->urls.opened.size(), 1);

    m_form->accountBar()->showSignedOut();
    QVERIFY(!Controls(*m_form).giftsLink->isVisible());
}

// The service's own pages open with the scheme of the service setting; the marketplace search
// keeps its own.
void TestSearch::linksFollowServiceScheme_data()
{
    QTest::addColumn<QByteArray>("service");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QByteArray>("url");

    QTest::newRow("plain host, home") << QByteArray("rebate.example.com") << "homeLink"
                                      << QByteArray("http://rebate.example.com/");
    QTest::newRow("plain host and port, feedback") << QByteArray("rebate.example.com:8080") << "feedbackLink"
                                                   << QByteArray("http://rebate.example.com:8080/ly.aspx");
    QTest::newRow("http, gift") << QByteArray("http://rebate.example.com") << "giftsLink"
                                << QByteArray("http://rebate.example.com/jfgift.aspx");
    QTest::newRow("https, home") << QByteArray("https://rebate.example.com") << "homeLink"
                                 << QByteArray("https://rebate.example.com/");
    QTest::newRow("https, feedback") << QByteArray("https://rebate.example.com") << "feedbackLink"
                                     << QByteArray("https://rebate.example.com/ly.aspx");
    QTest::newRow("https and port, gift") << QByteArray("https://rebate.example.com:8443") << "giftsLink"
                                          << QByteArray("https://rebate.example.com:8443/jfgift.aspx");
    QTest::newRow("https, marketplace search stays http")
        << QByteArray("https://rebate.example.com") << "taobaoSearchButton" << Search("");
    QTest::newRow("https, mall search stays http")
        << QByteArray("https://rebate.example.com") << "mallSearchButton" << Search("") + "&user_type=1";
}

void TestSearch::linksFollowServiceScheme()
{
    QFETCH(QByteArray, service);
    QFETCH(QString, control);
    QFETCH(QByteArray, url);

    m_form.reset();
    AppEnvironment env = m_seams->environment(service);
    env.searchHost = SearchHost;
    env.affiliatePid = Pid;
    m_form = std::make_unique<MainWindow>(env);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    m_form->accountBar()->showSignedIn(QStringLiteral("bob"), QStringLiteral("1"));
    Controls(*m_form).tabWidget->setCurrentIndex(3);
    QWidget *target = this->control(control);
    QVERIFY(target);
    QVERIFY(target->isVisible());
    QTest::mouseClick(target, Qt::LeftButton);

    QCOMPARE(m_seams->urls.opened, QList<QByteArray>{url});
    QCOMPARE(m_form->pendingRequests(), 0);
}

QTEST_MAIN(TestSearch)

#include "tst_search.moc"
