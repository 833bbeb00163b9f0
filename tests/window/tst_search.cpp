// The fourth tab's searches and the bottom row's web links: the exact address each click hands
// to the browser, through the real window's controls.
#include "fakes.h"
#include "support/scriptserver.h"

#include "controls.h"

#include <QtTest>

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

// Each row gets a fresh window from init(), finds a control by name, clicks it and compares what
// the fake browser seam recorded with the expected address. The data functions supply names and
// addresses as plain values, so one test body serves both buttons and links.
class TestSearch : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void opensExactUrl_data();
    void opensExactUrl();
    void giftLinkOnlyWhileSignedIn();
    void linksFollowServiceScheme_data();
    void linksFollowServiceScheme();

private:
    QWidget *control(const QString &name) const;

    std::unique_ptr<ScriptServer> m_server;
    std::unique_ptr<FakeSeams> m_seams;
    std::unique_ptr<TForm1> m_form;
};

void TestSearch::init()
{
    // The links talk to no one: a server that would record any request proves it.
    m_server = std::make_unique<ScriptServer>();
    QVERIFY(m_server->start());
    m_seams = std::make_unique<FakeSeams>();
    // With a code already stored, the window has no need to draw and save a new one at start.
    m_seams->settings.set(QStringLiteral("rndcode"), QStringLiteral("000123456789"));
    AppEnvironment env = m_seams->environment(m_server->hostPort());
    env.searchHost = SearchHost;
    env.affiliatePid = Pid;
    m_form = std::make_unique<TForm1>(env);
    m_form->show();
    // The tests check isVisible() and send mouse clicks, so the window must really be on screen
    // first.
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
    // The words travel as GBK, two bytes a character here: 袜 is CD E0 and 子 is D7 D3. UTF-8 would
    // give three bytes each.
    QTest::newRow("袜子, marketplace") << "Button5" << QStringLiteral("袜子") << Search("%CD%E0%D7%D3");
    QTest::newRow("袜子, mall") << "Button6" << QStringLiteral("袜子") << Search("%CD%E0%D7%D3") + mall;
    QTest::newRow("empty, marketplace") << "Button5" << QString() << Search("");
    QTest::newRow("empty, mall") << "Button6" << QString() << Search("") + mall;
    // "&" becomes %26 and "=" becomes %3D, so the typed pid stays inside q and the only pid
    // parameter is the configured one.
    QTest::newRow("& and = cannot add a pid")
        << "Button5" << QStringLiteral("a&pid=mm_1_0_0") << Search("a%26pid%3Dmm_1_0_0");
    // 恤 is D0 F4 and "#" is %23, so the ending "%232" is an escaped "#" followed by a plain 2. A
    // bare "#" would start the fragment, and pid would never reach the server.
    QTest::newRow("# cannot cut the parameters")
        << "Button6" << QStringLiteral("t恤#2") << Search("t%D0%F4%232") + mall;
    // A space is written %20 and a typed plus %2B, since a bare "+" in a query is commonly read as
    // a space.
    QTest::newRow("+ % and space")
        << "Button5" << QStringLiteral("1+1 100%") << Search("1%2B1%20100%25");
    QTest::newRow("unreserved characters stay") << "Button5" << QStringLiteral("Az09-._~") << Search("Az09-._~");
    QTest::newRow("other ASCII escaped")
        << "Button5" << QStringLiteral("!*'();:@$,/?[]\"\\") << Search("%21%2A%27%28%29%3B%3A%40%24%2C%2F%3F%5B%5D%22%5C");
    // The character takes two UTF-16 units but must give a single "?", escaped as %3F, not one for
    // each unit.
    QTest::newRow("outside GBK becomes ?") << "Button5" << QStringLiteral("\U0001F600") << Search("%3F");
    QTest::newRow("home page") << "lblweb" << QStringLiteral("ignored") << QByteArray("http://SERVICE/");
    QTest::newRow("feedback page") << "lblly" << QString() << QByteArray("http://SERVICE/ly.aspx");
    QTest::newRow("gift page") << "lbljfhl" << QString() << QByteArray("http://SERVICE/jfgift.aspx");
}

void TestSearch::opensExactUrl()
{
    QFETCH(QString, control);
    QFETCH(QString, words);
    QFETCH(QByteArray, url);
    // Qt Test runs the data function before init(), so the rows cannot know the server's port.
    // Search addresses do not contain the placeholder and pass unchanged.
    url.replace("SERVICE", m_server->hostPort());

    m_form->ShowSignedIn(QStringLiteral("bob"), QStringLiteral("1"));  // the gift link shows
    // Tab indexes start at 0, so 3 is the fourth tab. Controls on a tab that is not current fail
    // the isVisible() check below.
    Controls(*m_form).PageControl1->setCurrentIndex(3);
    Controls(*m_form).bbsearch->setText(words);
    // The fetched local variable hides the member function of the same name, hence "this->".
    QWidget *target = this->control(control);
    QVERIFY(target);
    QVERIFY(target->isVisible());
    QTest::mouseClick(target, Qt::LeftButton);

    // Comparing the whole list also fails when one click opens two addresses.
    QCOMPARE(m_seams->urls.opened, QList<QByteArray>{url});
    QVERIFY(m_seams->boxes.shown.isEmpty());
    QCOMPARE(Controls(*m_form).bbsearch->text(), words);
    QCOMPARE(m_form->pendingRequests(), 0);
    QCOMPARE(m_server->connectionCount(), 0);
}

void TestSearch::giftLinkOnlyWhileSignedIn()
{
    QVERIFY(!Controls(*m_form).lbljfhl->isVisible());
    QVERIFY(Controls(*m_form).lblweb->isVisible());
    QVERIFY(Controls(*m_form).lblly->isVisible());

    m_form->ShowSignedIn(QStringLiteral("bob"), QStringLiteral("1"));
    QVERIFY(Controls(*m_form).lbljfhl->isVisible());
    QTest::mouseClick(Controls(*m_form).lbljfhl, Qt::LeftButton);
    QCOMPARE(m_seams->urls.opened.size(), 1);

    m_form->ShowSignedOut();
    QVERIFY(!Controls(*m_form).lbljfhl->isVisible());
}

// The service's own pages open with the scheme of the service setting; the marketplace search
// keeps its own.
void TestSearch::linksFollowServiceScheme_data()
{
    QTest::addColumn<QByteArray>("service");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QByteArray>("url");

    // A service setting without a scheme means http.
    QTest::newRow("plain host, home") << QByteArray("rebate.example.com") << "lblweb"
                                      << QByteArray("http://rebate.example.com/");
    QTest::newRow("plain host and port, feedback") << QByteArray("rebate.example.com:8080") << "lblly"
                                                   << QByteArray("http://rebate.example.com:8080/ly.aspx");
    QTest::newRow("http, gift") << QByteArray("http://rebate.example.com") << "lbljfhl"
                                << QByteArray("http://rebate.example.com/jfgift.aspx");
    QTest::newRow("https, home") << QByteArray("https://rebate.example.com") << "lblweb"
                                 << QByteArray("https://rebate.example.com/");
    QTest::newRow("https, feedback") << QByteArray("https://rebate.example.com") << "lblly"
                                     << QByteArray("https://rebate.example.com/ly.aspx");
    QTest::newRow("https and port, gift") << QByteArray("https://rebate.example.com:8443") << "lbljfhl"
                                          << QByteArray("https://rebate.example.com:8443/jfgift.aspx");
    QTest::newRow("https, marketplace search stays http")
        << QByteArray("https://rebate.example.com") << "Button5" << Search("");
    QTest::newRow("https, mall search stays http")
        << QByteArray("https://rebate.example.com") << "Button6" << Search("") + "&user_type=1";
}

void TestSearch::linksFollowServiceScheme()
{
    QFETCH(QByteArray, service);
    QFETCH(QString, control);
    QFETCH(QByteArray, url);

    // The window from init() points at the local server, so it is replaced by one built for this
    // row's service. m_seams is kept, and its list of opened addresses is still empty because
    // nothing has been clicked.
    m_form.reset();
    AppEnvironment env = m_seams->environment(service);
    env.searchHost = SearchHost;
    env.affiliatePid = Pid;
    m_form = std::make_unique<TForm1>(env);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    m_form->ShowSignedIn(QStringLiteral("bob"), QStringLiteral("1"));
    Controls(*m_form).PageControl1->setCurrentIndex(3);
    QWidget *target = this->control(control);
    QVERIFY(target);
    QVERIFY(target->isVisible());
    QTest::mouseClick(target, Qt::LeftButton);

    QCOMPARE(m_seams->urls.opened, QList<QByteArray>{url});
    QCOMPARE(m_form->pendingRequests(), 0);
}

QTEST_MAIN(TestSearch)
#include "tst_search.moc"
