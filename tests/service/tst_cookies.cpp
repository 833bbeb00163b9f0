// The cookie store: what is kept, what is sent back, what is refused.
#include "service/cookies.h"

#include <QTest>

using namespace pelorin;

using namespace pelorin;

// Apart from domainMatches, which calls the matching rule directly, the tests watch the store from
// outside: receive() takes a Set-Cookie value with the host, target and time of the request that
// got it, and headerFor() then gives the exact header for a later request. A refused cookie
// therefore shows as text absent from that header. Each test run starts with a new store, so rows
// do not influence one another. QTest fills a table from the slot ending in _data and runs the
// slot of the same name once per row. The time is passed in as a fixed instant, except in
// expiresBetweenRequests, which uses the real clock.
class TestCookies : public QObject {
    Q_OBJECT
    const QDateTime now = QDateTime(QDate(2026, 12, 15), QTime(12, 0), Qt::UTC);
    // The request a cookie comes with and goes back with, unless a case says otherwise.
    const QByteArray target = "/softconn.aspx?action=gettxlist&code=1";

private slots:
    // requestHost is the host asked afterwards; sendBack() always receives from the same one. An
    // expected QByteArray() means that nothing is sent: QByteArray compares null and empty as
    // equal, so either result passes.
    void sendBack_data()
    {
        QTest::addColumn<QByteArrayList>("setCookies");  // received from svc.example.com
        QTest::addColumn<QByteArray>("requestHost");
        QTest::addColumn<QByteArray>("header");
        // Must stay equal to the host literal in sendBack(), because the rows without a Domain
        // expect their cookie back at exactly the host that set it.
        const QByteArray host = "svc.example.com";
        QTest::newRow("path / sent") << QByteArrayList{"a=1; Path=/"} << host << QByteArray("a=1");
        // The only slash in the path of this target is the first character, so the directory comes
        // out as "/" and the second request lies below it.
        QTest::newRow("no path: the directory of /softconn.aspx, sent") << QByteArrayList{"a=1"} << host << QByteArray("a=1");
        QTest::newRow("other path not sent") << QByteArrayList{"a=1; Path=/x"} << host << QByteArray();
        QTest::newRow("empty value not sent") << QByteArrayList{"a=; Path=/"} << host << QByteArray();
        // headerFor() is told the host and target but not the scheme, so it cannot see whether a
        // connection is encrypted. A Secure cookie is held back even from the host that set it.
        QTest::newRow("secure not sent") << QByteArrayList{"a=1; Path=/; Secure"} << host << QByteArray();
        QTest::newRow("two joined") << QByteArrayList{"a=1; Path=/", "b=2; Path=/"} << host << QByteArray("a=1; b=2");
        // Name, host and path are the same, so the second value takes the place of the first. A
        // store that merely appended would answer "a=1; a=2".
        QTest::newRow("one per name replaced") << QByteArrayList{"a=1; Path=/", "a=2; Path=/"} << host << QByteArray("a=2");
        // The Domain is a parent of the setting host, which makes the cookie valid for the
        // siblings too. Without the attribute it stays with one host, as the next row shows for a
        // host below.
        QTest::newRow("domain cookie to sibling host") << QByteArrayList{"a=1; Domain=example.com; Path=/"} << QByteArray("www.example.com") << QByteArray("a=1");
        QTest::newRow("host cookie not to a host below it") << QByteArrayList{"a=1; Path=/"} << QByteArray("x.svc.example.com") << QByteArray();
        QTest::newRow("domain cookie to a host below it") << QByteArrayList{"a=1; Domain=svc.example.com; Path=/"} << QByteArray("x.svc.example.com") << QByteArray("a=1");
        QTest::newRow("host cookie not to other host") << QByteArrayList{"a=1; Path=/"} << QByteArray("other.example.com") << QByteArray();
        // The date lies before the fixed now of 2026, and the one in the next row after it, so
        // both rows give the same result whenever the test runs.
        QTest::newRow("expired dropped") << QByteArrayList{"a=1; Path=/; Expires=Wed, 01 Jan 2020 00:00:00 GMT"} << host << QByteArray();
        QTest::newRow("future expiry kept") << QByteArrayList{"a=1; Path=/; Expires=Wed, 01 Jan 2070 00:00:00 GMT"} << host << QByteArray("a=1");
        // Max-Age=0 is how a server deletes a cookie. Ignoring the expired second value is not
        // enough: the a=1 already stored under that name has to go as well.
        QTest::newRow("expired deletes earlier") << QByteArrayList{"a=1; Path=/", "a=1; Path=/; Max-Age=0"} << host << QByteArray();
        // The request goes to the named domain itself, since that is where a wrongly accepted
        // cookie would turn up. Asking the setting host would not reveal it.
        QTest::newRow("foreign domain refused") << QByteArrayList{"a=1; Domain=evil.test; Path=/"} << QByteArray("evil.test") << QByteArray();
        // "ple.com" is the tail of "example.com" as text but starts in the middle of a label. A
        // plain endsWith() check would accept it.
        QTest::newRow("suffix trick refused") << QByteArrayList{"a=1; Domain=ple.com; Path=/"} << QByteArray("ple.com") << QByteArray();
        // A carriage return copied into the Cookie header could end the header line early, so the
        // cookie is refused instead of being sent with the byte removed.
        QTest::newRow("carriage return in name refused") << QByteArrayList{"s\rid=42; Path=/"} << host << QByteArray();
        // The escape ends before the x, which is no hex digit, so the value is the three bytes 1,
        // 0x01 and x. The second cookie shows that a refusal does not disturb the next call.
        QTest::newRow("control byte in value refused") << QByteArrayList{"a=1\x01x; Path=/", "b=2; Path=/"} << host << QByteArray("b=2");
        // The setting host stands at the front of this longer name. A host cookie needs equality,
        // so neither a prefix nor a substring test will do.
        QTest::newRow("not to a host containing the name") << QByteArrayList{"a=1; Path=/"} << QByteArray("svc.example.com.evil.test") << QByteArray();
        // The leading dot carries no meaning of its own, but the label boundary does:
        // "notexample.com" ends in "example.com" with a t before it where a dot would be needed.
        QTest::newRow("dotted domain not to a host ending in it") << QByteArrayList{"a=1; Domain=.example.com; Path=/"} << QByteArray("notexample.com") << QByteArray();
        QTest::newRow("dotted domain to itself") << QByteArrayList{"a=1; Domain=.example.com; Path=/"} << QByteArray("example.com") << QByteArray("a=1");
        // A host may widen a cookie to its parent but not hand it to a name below itself. Naming
        // its own name is allowed, as in the row "domain cookie to a host below it".
        QTest::newRow("subdomain of host refused") << QByteArrayList{"a=1; Domain=x.svc.example.com; Path=/"} << QByteArray("x.svc.example.com") << QByteArray();
    }
    void sendBack()
    {
        QFETCH(QByteArrayList, setCookies);
        QFETCH(QByteArray, requestHost);
        QFETCH(QByteArray, header);
        CookieStore store;
        // The values arrive in list order, on which the rows about replacing and deleting depend:
        // with Max-Age=0 first, a=1 would survive.
        for (const QByteArray &v : setCookies)
            store.receive(v, "svc.example.com", target, now);
        QCOMPARE(store.headerFor(requestHost, target, now), header);
    }

    // Which hosts a cookie goes back to, by the host that set it and its Domain attribute.
    void scope_data()
    {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("setCookie");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<QByteArray>("header");
        // An IP address is no domain: a cookie from one goes back to that address alone, and a
        // Domain attribute must name the address itself.
        QTest::newRow("its own address") << QByteArray("10.0.0.1") << QByteArray("a=1; Path=/") << QByteArray("10.0.0.1") << QByteArray("a=1");
        QTest::newRow("domain equal to the address") << QByteArray("10.0.0.1") << QByteArray("a=1; Domain=10.0.0.1; Path=/") << QByteArray("10.0.0.1") << QByteArray("a=1");
        // The dot is dropped before the comparison with the address, just as it is for names.
        QTest::newRow("dotted domain equal to the address") << QByteArray("10.0.0.1") << QByteArray("a=1; Domain=.10.0.0.1; Path=/") << QByteArray("10.0.0.1") << QByteArray("a=1");
        // Both addresses end in ".0.0.1", so the suffix rule for names would carry the cookie from
        // one machine to an unrelated one.
        QTest::newRow("trailing labels not to another address") << QByteArray("10.0.0.1") << QByteArray("a=1; Domain=0.0.1; Path=/") << QByteArray("127.0.0.1") << QByteArray();
        // Same cookie as above, now asked for at the address that set it. The empty header proves
        // that it was refused, not quietly kept as a host cookie.
        QTest::newRow("trailing labels refused outright") << QByteArray("10.0.0.1") << QByteArray("a=1; Domain=0.0.1; Path=/") << QByteArray("10.0.0.1") << QByteArray();
        QTest::newRow("address cookie not to a name ending in it") << QByteArray("10.0.0.1") << QByteArray("a=1; Path=/") << QByteArray("x.10.0.0.1") << QByteArray();
        // The setting host has a fifth label, x, so it is a name although its tail reads like an
        // address. The reverse direction is the row before.
        QTest::newRow("address as domain from a name ending in it") << QByteArray("x.10.0.0.1") << QByteArray("a=1; Domain=10.0.0.1; Path=/") << QByteArray("10.0.0.1") << QByteArray();
        // Here the Domain is a true label suffix of the setting host, so the receiving side must
        // also hold: an address matches nothing but itself.
        QTest::newRow("name's domain not to an address ending in it") << QByteArray("a.0.0.1") << QByteArray("a=1; Domain=0.0.1; Path=/") << QByteArray("127.0.0.1") << QByteArray();
        // The short forms share a last label too, as both end in ".1", and the cookie must not
        // cross between them.
        QTest::newRow("short form address") << QByteArray("127.1") << QByteArray("a=1; Domain=1; Path=/") << QByteArray("10.1") << QByteArray();
        QTest::newRow("ipv6 to itself") << QByteArray("[::1]") << QByteArray("a=1; Path=/") << QByteArray("[::1]") << QByteArray("a=1");
        QTest::newRow("ipv6 not to another") << QByteArray("[::1]") << QByteArray("a=1; Path=/") << QByteArray("[::2]") << QByteArray();
        QTest::newRow("mapped ipv6 not to another") << QByteArray("[::ffff:10.0.0.1]") << QByteArray("a=1; Path=/") << QByteArray("[::ffff:127.0.0.1]") << QByteArray();
        // The host is written with brackets and the Domain without, so the two are not equal. The
        // cookie is refused even for the host that set it.
        QTest::newRow("ipv6 domain refused") << QByteArray("[::1]") << QByteArray("a=1; Domain=::1; Path=/") << QByteArray("[::1]") << QByteArray();
        // A public suffix (from the public-suffix list, any top-level domain too) is refused as a
        // Domain; named by the host itself, the cookie stays with that host.
        QTest::newRow("top-level domain") << QByteArray("svc.example.com") << QByteArray("a=1; Domain=com; Path=/") << QByteArray("other.com") << QByteArray();
        // Asked at the setting host, as with the address rows: a refused suffix does not fall back
        // to a host cookie unless it is the host's own name.
        QTest::newRow("dotted top-level domain refused outright") << QByteArray("svc.example.com") << QByteArray("a=1; Domain=.com; Path=/") << QByteArray("svc.example.com") << QByteArray();
        QTest::newRow("two-label suffix") << QByteArray("shop.example.co.uk") << QByteArray("a=1; Domain=co.uk; Path=/") << QByteArray("other.co.uk") << QByteArray();
        // Host and Domain both end in the root dot. Looking up "co.uk." unchanged could miss the
        // suffix "co.uk" and let the cookie reach other sites.
        QTest::newRow("suffix with a trailing dot") << QByteArray("shop.example.co.uk.") << QByteArray("a=1; Domain=co.uk.; Path=/") << QByteArray("other.co.uk.") << QByteArray();
        QTest::newRow("upper-case suffix") << QByteArray("shop.example.co.uk") << QByteArray("a=1; Domain=CO.UK; Path=/") << QByteArray("other.co.uk") << QByteArray();
        // One label more than the suffix co.uk is a domain somebody registers, so shop and www
        // below it may share cookies.
        QTest::newRow("domain below a suffix kept") << QByteArray("shop.example.co.uk") << QByteArray("a=1; Domain=example.co.uk; Path=/") << QByteArray("www.example.co.uk") << QByteArray("a=1");
        QTest::newRow("private suffix") << QByteArray("a.github.io") << QByteArray("a=1; Domain=github.io; Path=/") << QByteArray("b.github.io") << QByteArray();
        QTest::newRow("unlisted top-level domain") << QByteArray("svc.test") << QByteArray("a=1; Domain=test; Path=/") << QByteArray("other.test") << QByteArray();
        QTest::newRow("wildcard suffix") << QByteArray("shop.a.ck") << QByteArray("a=1; Domain=a.ck; Path=/") << QByteArray("other.a.ck") << QByteArray();
        QTest::newRow("exception to a wildcard kept") << QByteArray("x.www.ck") << QByteArray("a=1; Domain=www.ck; Path=/") << QByteArray("www.ck") << QByteArray("a=1");
        // This row and the next belong together: the cookie is accepted because the Domain is the
        // host itself, but it is treated as a host cookie, so a host below does not get it.
        QTest::newRow("suffix that is the host kept for it") << QByteArray("github.io") << QByteArray("a=1; Domain=github.io; Path=/") << QByteArray("github.io") << QByteArray("a=1");
        QTest::newRow("suffix that is the host not below it") << QByteArray("github.io") << QByteArray("a=1; Domain=github.io; Path=/") << QByteArray("x.github.io") << QByteArray();
    }
    // A refused cookie and one kept for another host both give an empty header here. Rows that
    // need to tell them apart set "to" equal to "from".
    void scope()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, setCookie);
        QFETCH(QByteArray, to);
        QFETCH(QByteArray, header);
        CookieStore store;
        store.receive(setCookie, from, target, now);
        QCOMPARE(store.headerFor(to, target, now), header);
    }

    // A cookie goes back with requests whose path (the target up to "?") lies at or below its
    // path. Without a Path attribute, or with one not starting with "/", its path is the
    // directory of the request that set it: up to, not including, the last "/", or "/" itself.
    void paths_data()
    {
        QTest::addColumn<QByteArray>("setCookie");
        QTest::addColumn<QByteArray>("setBy");  // the target of the request that got the cookie
        QTest::addColumn<QByteArray>("requestTarget");
        QTest::addColumn<QByteArray>("header");
        // Without a Path, this target gives the path "/", whereas page below gives "/dir". Rows
        // using page can therefore show a request outside the directory.
        const QByteArray service = "/softconn.aspx?action=login&code=1&username=a&password=b";
        const QByteArray page = "/dir/page.aspx?x=1";
        QTest::newRow("no path, the service's request") << QByteArray("a=1") << service << QByteArray("/softconn.aspx?action=getlist&code=1&page=2") << QByteArray("a=1");
        // Looking for the last slash in the whole target would find the one before c and give a
        // path that no gettxlist request lies under. The query has to be cut off first.
        QTest::newRow("no path, slashes in the query count for nothing") << QByteArray("a=1") << QByteArray("/softconn.aspx?action=getshopinfo&urlstr=http://a/b/c") << QByteArray("/softconn.aspx?action=gettxlist&code=1") << QByteArray("a=1");
        QTest::newRow("no path, root target") << QByteArray("a=1") << QByteArray("/") << QByteArray("/x/y") << QByteArray("a=1");
        // The part before "?" is just x, so there is no slash to cut at and the path falls back to
        // "/". The slashes in the query must not be used instead.
        QTest::newRow("no path, target without a slash") << QByteArray("a=1") << QByteArray("x?y=/z/") << QByteArray("/") << QByteArray("a=1");
        QTest::newRow("no path, same directory") << QByteArray("a=1") << page << QByteArray("/dir/next.aspx") << QByteArray("a=1");
        // Works because the directory is kept without its final slash: "/dir" equals the request
        // path. The explicit "/dir/" further down does not match it.
        QTest::newRow("no path, the directory itself") << QByteArray("a=1") << page << QByteArray("/dir") << QByteArray("a=1");
        QTest::newRow("no path, the directory with a query") << QByteArray("a=1") << page << QByteArray("/dir?x=/y") << QByteArray("a=1");
        QTest::newRow("no path, below the directory") << QByteArray("a=1") << page << QByteArray("/dir/sub/x.aspx") << QByteArray("a=1");
        QTest::newRow("no path, not outside the directory") << QByteArray("a=1") << page << QByteArray("/softconn.aspx?action=gettxlist&code=1") << QByteArray();
        // "/directory/x" begins with "/dir", but the next character is an e, not a slash. A prefix
        // counts when it ends at a segment boundary.
        QTest::newRow("no path, not to a longer name") << QByteArray("a=1") << page << QByteArray("/directory/x") << QByteArray();
        QTest::newRow("no path, not from the query into the path") << QByteArray("a=1") << QByteArray("/s?u=/dir/x") << QByteArray("/s2") << QByteArray("a=1");
        QTest::newRow("relative path takes the directory") << QByteArray("a=1; Path=x") << page << QByteArray("/dir/y") << QByteArray("a=1");
        // Had the relative value been completed to "/x", this request would match. It is discarded
        // altogether and "/dir" is used.
        QTest::newRow("relative path, not outside") << QByteArray("a=1; Path=x") << page << QByteArray("/x") << QByteArray();
        QTest::newRow("path /, anywhere") << QByteArray("a=1; Path=/") << page << QByteArray("/other/x?y=1") << QByteArray("a=1");
        QTest::newRow("path below") << QByteArray("a=1; Path=/dir") << service << QByteArray("/dir/x") << QByteArray("a=1");
        QTest::newRow("path itself with a query") << QByteArray("a=1; Path=/dir") << service << QByteArray("/dir?x=1") << QByteArray("a=1");
        // The path already ends at a boundary, so no further slash is required after it. Demanding
        // one would ask for "/dir//x".
        QTest::newRow("path ending in a slash") << QByteArray("a=1; Path=/dir/") << service << QByteArray("/dir/x") << QByteArray("a=1");
        QTest::newRow("path ending in a slash, not the bare name") << QByteArray("a=1; Path=/dir/") << service << QByteArray("/dir") << QByteArray();
        QTest::newRow("path, not to a longer name") << QByteArray("a=1; Path=/dir") << service << QByteArray("/dirx") << QByteArray();
        QTest::newRow("path, not above it") << QByteArray("a=1; Path=/dir") << service << QByteArray("/") << QByteArray();
        // The request path is "/s"; the "/dir/x" in its query has no say. Setting and sending both
        // have to drop the query.
        QTest::newRow("path, not from the query") << QByteArray("a=1; Path=/dir") << service << QByteArray("/s?u=/dir/x") << QByteArray();
    }
    // The host is the same on both sides, so the outcome depends on the path alone.
    void paths()
    {
        QFETCH(QByteArray, setCookie);
        QFETCH(QByteArray, setBy);
        QFETCH(QByteArray, requestTarget);
        QFETCH(QByteArray, header);
        CookieStore store;
        store.receive(setCookie, "svc.example.com", setBy, now);
        QCOMPARE(store.headerFor("svc.example.com", requestTarget, now), header);
    }

    // Name and value together may have 4096 bytes; a longer cookie is ignored.
    void cookieSize_data()
    {
        QTest::addColumn<int>("nameBytes");
        QTest::addColumn<int>("valueBytes");
        QTest::addColumn<bool>("kept");
        // The equals sign is not counted: 1 + 4095 = 4096 is within the limit although the pair
        // written out has 4097 bytes.
        QTest::newRow("4096 bytes kept") << 1 << 4095 << true;
        QTest::newRow("4097 bytes ignored") << 1 << 4096 << false;
        // 4000 + 97 = 4097. Neither part is too long alone, so checking them separately would let
        // this cookie in.
        QTest::newRow("long name ignored") << 4000 << 97 << false;
        QTest::newRow("96 KB ignored") << 3 << 96000 << false;
    }
    void cookieSize()
    {
        QFETCH(int, nameBytes);
        QFETCH(int, valueBytes);
        QFETCH(bool, kept);
        const QByteArray pair = QByteArray(nameBytes, 'n') + '=' + QByteArray(valueBytes, 'v');
        CookieStore store;
        // Stored first so that a refused large cookie is seen to leave others in place, and a kept
        // one to follow the older cookie in the header.
        store.receive("small=1; Path=/", "h.test", target, now);
        store.receive(pair + "; Path=/", "h.test", target, now);
        QCOMPARE(store.headerFor("h.test", target, now), kept ? "small=1; " + pair : QByteArray("small=1"));
    }

    // A domain keeps its newest 50 cookies; a cookie replaced by name keeps its age.
    void perDomainLimit_data()
    {
        QTest::addColumn<QByteArrayList>("setCookies");
        QTest::addColumn<QByteArray>("header");
        QByteArrayList fiftyOne, replaced, twoDomains;
        const QByteArray withoutC0 =
            "c1=v; c2=v; c3=v; c4=v; c5=v; c6=v; c7=v; c8=v; c9=v; c10=v; c11=v; c12=v; c13=v; c14=v; c15=v; "
            "c16=v; c17=v; c18=v; c19=v; c20=v; c21=v; c22=v; c23=v; c24=v; c25=v; c26=v; c27=v; c28=v; c29=v; "
            "c30=v; c31=v; c32=v; c33=v; c34=v; c35=v; c36=v; c37=v; c38=v; c39=v; c40=v; c41=v; c42=v; c43=v; "
            "c44=v; c45=v; c46=v; c47=v; c48=v; c49=v; c50=v";
        // Runs to 50 inclusive, giving 51 cookies. The last one, c50, pushes out c0, and the order
        // of the rest is unchanged.
        for (int i = 0; i <= 50; ++i)
            fiftyOne << "c" + QByteArray::number(i) + "=v; Path=/";
        QTest::newRow("51st drops the oldest") << fiftyOne << withoutC0;
        for (int i = 0; i < 50; ++i)
            replaced << "c" + QByteArray::number(i) + "=v; Path=/";
        // Replacing c0 leaves the count at 50. Then c50 exceeds it, and c0 is dropped despite its
        // new value because it keeps its first place in line.
        replaced << "c0=new; Path=/" << "c50=v; Path=/";
        QTest::newRow("replacing does not make it younger") << replaced << withoutC0;
        // This cookie belongs to example.com and the fifty below to svc.example.com. One shared
        // count of 51 would drop it, as it is the oldest.
        twoDomains << "wide=1; Domain=example.com; Path=/";
        for (int i = 0; i < 50; ++i)
            twoDomains << "c" + QByteArray::number(i) + "=v; Path=/";
        QTest::newRow("other domains count apart") << twoDomains << QByteArray(
            "wide=1; c0=v; c1=v; c2=v; c3=v; c4=v; c5=v; c6=v; c7=v; c8=v; c9=v; c10=v; c11=v; c12=v; c13=v; "
            "c14=v; c15=v; c16=v; c17=v; c18=v; c19=v; c20=v; c21=v; c22=v; c23=v; c24=v; c25=v; c26=v; c27=v; "
            "c28=v; c29=v; c30=v; c31=v; c32=v; c33=v; c34=v; c35=v; c36=v; c37=v; c38=v; c39=v; c40=v; c41=v; "
            "c42=v; c43=v; c44=v; c45=v; c46=v; c47=v; c48=v; c49=v");
    }
    void perDomainLimit()
    {
        QFETCH(QByteArrayList, setCookies);
        QFETCH(QByteArray, header);
        CookieStore store;
        for (const QByteArray &v : setCookies)
            store.receive(v, "svc.example.com", target, now);
        QCOMPARE(store.headerFor("svc.example.com", target, now), header);
    }

    // The store keeps 3000 cookies; the oldest go first, whatever their domain.
    void storeLimit()
    {
        CookieStore store;
        // 61 hosts with 50 cookies each make 3050 in all, so the first 50 have to go: c0 to c49,
        // which is all of h0. No host exceeds its own limit of 50, so the total limit is tested by
        // itself.
        for (int host = 0; host <= 60; ++host) {
            for (int i = 0; i < 50; ++i)
                store.receive("c" + QByteArray::number(host * 50 + i) + "=v; Path=/", "h" + QByteArray::number(host) + ".test", target, now);
        }
        QCOMPARE(store.all().size(), 3000);
        QCOMPARE(store.headerFor("h0.test", target, now), QByteArray());
        QVERIFY(store.headerFor("h1.test", target, now).startsWith("c50=v; c51=v; "));
        QVERIFY(store.headerFor("h60.test", target, now).endsWith("; c3048=v; c3049=v"));
        // The store is full again, so this cookie costs the oldest one left, c50 of h1. The limit
        // takes from another host although h0 is the one adding.
        store.receive("late=1; Path=/", "h0.test", target, now);
        QCOMPARE(store.headerFor("h0.test", target, now), QByteArray("late=1"));
        QVERIFY(store.headerFor("h1.test", target, now).startsWith("c51=v; c52=v; "));
    }

    // The Cookie header holds the oldest matching cookies that fit in 64 KiB.
    void headerLimit()
    {
        CookieStore store;
        // Two-digit numbers keep the pairs equally long: 3 + 1 + 4000 = 4004 bytes. Fifty cookies
        // of that size also stay within the limits per domain and per cookie, so the header limit
        // alone cuts.
        for (int i = 10; i < 60; ++i)
            store.receive("c" + QByteArray::number(i) + "=" + QByteArray(4000, 'x') + "; Path=/", "h.test", target, now);
        const QByteArray header = store.headerFor("h.test", target, now);
        // 16 × 4004 + 15 × 2 = 64094. A 17th pair with its separator would make 68100, above
        // 65536; pairs are left out whole, not cut short.
        QCOMPARE(header.size(), 64094);  // 16 pairs of 4004 bytes and 15 separators
        QVERIFY(header.startsWith("c10=xxx"));
        QVERIFY(header.contains("; c25=xxx"));
        QVERIFY(!header.contains("c26="));
    }

    // The first calls leave out the time argument; the later one passes a moment 120 seconds
    // ahead, past the 60 of Max-Age, so the test need not wait.
    void expiresBetweenRequests()
    {
        CookieStore store;
        store.receive("a=1; Path=/; Max-Age=60", "h.test", target);
        QCOMPARE(store.headerFor("h.test", target), QByteArray("a=1"));
        QCOMPARE(store.headerFor("h.test", target, QDateTime::currentDateTimeUtc().addSecs(120)), QByteArray());
        // all() gets no time, and by the real clock the cookie would still be valid. An empty
        // store thus means that headerFor() removed the expired cookie and did not merely skip it.
        QVERIFY(store.all().isEmpty());
    }

    // The bare rule without a store: it knows nothing of public suffixes or of who set the cookie,
    // so those checks belong to receiving.
    void domainMatches_data()
    {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArray>("domain");
        QTest::addColumn<bool>("match");
        QTest::newRow("equal") << QByteArray("a.com") << QByteArray("a.com") << true;
        QTest::newRow("leading dot") << QByteArray("www.a.com") << QByteArray(".a.com") << true;
        QTest::newRow("case") << QByteArray("WWW.A.com") << QByteArray("a.COM") << true;
        QTest::newRow("suffix without dot") << QByteArray("bada.com") << QByteArray("a.com") << false;
        // Any text ends in the empty string, so an empty domain needs its own refusal. A single
        // dot becomes the same case once the leading dot is dropped.
        QTest::newRow("empty") << QByteArray("a.com") << QByteArray("") << false;
        QTest::newRow("dot only") << QByteArray("a.com") << QByteArray(".") << false;
        QTest::newRow("address itself") << QByteArray("10.0.0.1") << QByteArray("10.0.0.1") << true;
        QTest::newRow("address's trailing labels") << QByteArray("127.0.0.1") << QByteArray("0.0.1") << false;
        QTest::newRow("address below a name") << QByteArray("x.10.0.0.1") << QByteArray("10.0.0.1") << false;
        QTest::newRow("ipv6 itself") << QByteArray("[::1]") << QByteArray("[::1]") << true;
    }
    void domainMatches()
    {
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, domain);
        QFETCH(bool, match);
        QCOMPARE(DomainMatches(host, domain), match);
    }
};

QTEST_APPLESS_MAIN(TestCookies)

#include "tst_cookies.moc"
