// The reply grammars: shop info, the two lists, sign-in and sign-up; the list total reader.
#include "service/replies.h"

#include <QTest>

using namespace pelorin;

using namespace pelorin;
using Kind = ShopInfoReply::Kind;
// The parsers turn a reply text into a result without any connection, so each test hands over one
// string and compares what comes back. Shop info and sign-in replies are sorted into kinds, and
// their fields are compared just for the successful kind. The two lists share one result: the rows
// read, the index of the first missing field if a record was too short, and the trailer after the
// last bar. Registering the Kind enums here, at global scope and before their use, lets them serve
// as test columns.
Q_DECLARE_METATYPE(pelorin::ShopInfoReply::Kind)
Q_DECLARE_METATYPE(pelorin::LoginReply::Kind)

class TestReplies : public QObject {
    Q_OBJECT
private slots:
    void shopInfo_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("empty means no rebate") << "" << Kind::NoRebate << QStringList{};
        QTest::newRow("five fields") << QString::fromUtf8("棉袜,http://b/x?a=1,99.00,5.5,5.44") << Kind::Item
                                     << QStringList{QString::fromUtf8("棉袜"), "http://b/x?a=1", "99.00", "5.5", "5.44"};
        // Five fields are the minimum, not an exact count; the sixth and seventh are dropped
        // without making the reply malformed.
        QTest::newRow("extra fields ignored") << "n,l,1,2,3,4,5" << Kind::Item << QStringList{"n", "l", "1", "2", "3"};
        // Four commas separate five empty fields, which is enough: the fields are counted, not
        // examined. A reply with no characters at all means no rebate instead.
        QTest::newRow("empty fields allowed") << ",,,," << Kind::Item << QStringList{"", "", "", "", ""};
        QTest::newRow("one field") << "x" << Kind::Malformed << QStringList{};
        QTest::newRow("two fields") << "n,l" << Kind::Malformed << QStringList{};
        QTest::newRow("four fields") << "n,l,1,2" << Kind::Malformed << QStringList{};
        // The reply is not trimmed, so a line break is a single field and not an empty reply.
        QTest::newRow("line break only") << "\r\n" << Kind::Malformed << QStringList{};
    }
    void shopInfo()
    {
        QFETCH(QString, reply);
        QFETCH(Kind, kind);
        QFETCH(QStringList, fields);
        const ShopInfoReply r = ParseShopInfo(reply);
        QCOMPARE(r.kind, kind);
        // For the other kinds the row's field list is empty and the item has no agreed content, so
        // it is not compared.
        if (kind == Kind::Item)
            QCOMPARE((QStringList{r.item.name, r.item.buyUrl, r.item.price, r.item.rate, r.item.saving}), fields);
    }

    void listInteger_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("value");
        QTest::newRow("zero") << "0" << true << 0;
        QTest::newRow("45") << "45" << true << 45;
        // Spaces are skipped in front but refused behind, as the row "trailing space" shows.
        QTest::newRow("leading spaces") << "  7" << true << 7;
        QTest::newRow("plus") << "+20" << true << 20;
        QTest::newRow("minus") << "-5" << true << -5;
        // 1 × 16 + 15 = 31. The prefix is what makes the digits hexadecimal; "1F" alone fails
        // further down.
        QTest::newRow("dollar hex") << "$1F" << true << 31;
        QTest::newRow("0x hex") << "0x10" << true << 16;
        // The sign comes before the prefix and applies to the finished number: 0x10 is 16, so the
        // result is -16.
        QTest::newRow("negative hex") << "-$10" << true << -16;
        QTest::newRow("max") << "2147483647" << true << 2147483647;
        // Written as a subtraction because 2147483648 does not fit an int, which would give the
        // literal a wider type than the column has.
        QTest::newRow("min") << "-2147483648" << true << int(-2147483647 - 1);
        // One past the range fails instead of wrapping round to the lowest int. The row "huge"
        // does the same for a number beyond 64 bits.
        QTest::newRow("over max") << "2147483648" << false << 0;
        QTest::newRow("under min") << "-2147483649" << false << 0;
        QTest::newRow("empty") << "" << false << 0;
        QTest::newRow("sign only") << "-" << false << 0;
        QTest::newRow("dollar only") << "$" << false << 0;
        QTest::newRow("trailing space") << "45 " << false << 0;
        QTest::newRow("trailing line break") << "45\r\n" << false << 0;
        QTest::newRow("decimal point") << "4.5" << false << 0;
        QTest::newRow("letters") << "abc" << false << 0;
        QTest::newRow("hex digits without prefix") << "1F" << false << 0;
        // Unicode counts these as digits, so a check by QChar::isDigit() would let them through.
        // Just the ASCII ones are accepted.
        QTest::newRow("fullwidth digits") << QString::fromUtf8("４５") << false << 0;
        QTest::newRow("huge") << "99999999999999999999999" << false << 0;
    }
    void listInteger()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(int, value);
        // An empty optional is the failure sign, which keeps it apart from a valid 0. The 0 in
        // failing rows is never compared.
        const auto r = ParseListInteger(text);
        QCOMPARE(r.has_value(), ok);
        if (ok)
            QCOMPARE(*r, value);
    }

    // Bars separate the records and commas their fields. The text after the last bar is no record
    // but the trailer.
    void purchaseList_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<int>("missing");  // -1: none
        QTest::addColumn<QString>("trailer");
        // With no bar there are no records, and the whole reply is the trailer.
        QTest::newRow("total alone") << "0" << QList<QStringList>{} << -1 << "0";
        QTest::newRow("empty reply") << "" << QList<QStringList>{} << -1 << "";
        QTest::newRow("one record") << "x,1,2,1|7" << QList<QStringList>{{"x", "1", "2", QString::fromUtf8("已返")}} << -1 << "7";
        // Exactly "1" in the fourth field counts as paid; "0", nothing and "yes" all give the
        // other word. The fifth field of d is ignored.
        QTest::newRow("paid flags") << "a,1,2,0|b,1,2,|c,1,2,yes|d,1,2,1,extra|4"
                                    << QList<QStringList>{{"a", "1", "2", QString::fromUtf8("否")},
                                                          {"b", "1", "2", QString::fromUtf8("否")},
                                                          {"c", "1", "2", QString::fromUtf8("否")},
                                                          {"d", "1", "2", QString::fromUtf8("已返")}}
                                    << -1 << "4";
        // The text after the bar is empty, so the trailer is too. A broken list also has an empty
        // trailer; missingField tells the two apart.
        QTest::newRow("trailing bar") << "a,1,2,1|" << QList<QStringList>{{"a", "1", "2", QString::fromUtf8("已返")}} << -1 << "";
        // Record b has fields 0 to 2, so index 3 is missing. Its three fields stay as a partial
        // last row, while c and the 9 are not read.
        QTest::newRow("three fields stops") << "a,1,2,1|b,1,2|c,1,2,1|9"
                                            << QList<QStringList>{{"a", "1", "2", QString::fromUtf8("已返")}, {"b", "1", "2"}}
                                            << 3 << "";
        // Splitting an empty record still gives one empty field, index 0. The first one missing is
        // therefore 1, and the row holds a single empty string.
        QTest::newRow("empty record") << "|5" << QList<QStringList>{{""}} << 1 << "";
    }
    void purchaseList()
    {
        QFETCH(QString, reply);
        QFETCH(QList<QStringList>, rows);
        QFETCH(int, missing);
        QFETCH(QString, trailer);
        const ListReply r = ParsePurchaseList(reply);
        QCOMPARE(r.rows, rows);
        // Valid indexes start at 0, so -1 can stand for "none" in the table.
        QCOMPARE(r.missingField.value_or(-1), missing);
        QCOMPARE(r.trailer, trailer);
    }

    void withdrawList_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<int>("missing");
        QTest::addColumn<QString>("trailer");
        QTest::newRow("amount alone") << "12.50" << QList<QStringList>{} << -1 << "12.50";
        // These records have three fields with the paid flag last, at index 2 instead of 3. Date
        // and amount are passed on as text.
        QTest::newRow("records") << "2024-1-1 10:00,5.00,1|2024-1-2,3.00,0|0"
                                 << QList<QStringList>{{"2024-1-1 10:00", "5.00", QString::fromUtf8("已返")},
                                                       {"2024-1-2", "3.00", QString::fromUtf8("否")}}
                                 << -1 << "0";
        // Stops as the purchase list does: the two fields read are kept, index 2 is reported and
        // the 9 does not become the trailer.
        QTest::newRow("two fields stops") << "t,1|9" << QList<QStringList>{{"t", "1"}} << 2 << "";
    }
    void withdrawList()
    {
        QFETCH(QString, reply);
        QFETCH(QList<QStringList>, rows);
        QFETCH(int, missing);
        QFETCH(QString, trailer);
        const ListReply r = ParseWithdrawList(reply);
        QCOMPARE(r.rows, rows);
        QCOMPARE(r.missingField.value_or(-1), missing);
        QCOMPARE(r.trailer, trailer);
    }

    // The form is points, bar, account, caret, code. The bar is looked for first: without it the
    // sign-in was refused, and with it any later defect makes the reply malformed.
    void login_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<LoginReply::Kind>("kind");
        QTest::addColumn<QStringList>("parts");  // points, alipay, code
        using K = LoginReply::Kind;
        QTest::newRow("success") << "25|acct01^000123456789" << K::Success << QStringList{"25", "acct01", "000123456789"};
        // The account ends at the first caret after the bar. Everything behind belongs to the
        // code, even another bar or caret.
        QTest::newRow("code to the end") << "88|a@b.c^12|3^4" << K::Success << QStringList{"88", "a@b.c", "12|3^4"};
        // Points and account may be empty, but the code may not, as the row "nothing after caret"
        // shows.
        QTest::newRow("empty points and account") << "|^1" << K::Success << QStringList{"", "", "1"};
        QTest::newRow("no bar is wrong password") << "ok" << K::WrongCredentials << QStringList{};
        QTest::newRow("empty is wrong password") << "" << K::WrongCredentials << QStringList{};
        QTest::newRow("no caret") << "25|acct01" << K::Malformed << QStringList{};
        // The caret has to come after the bar. Searching from the start would find the one inside
        // the points.
        QTest::newRow("caret before bar") << "2^5|acct01" << K::Malformed << QStringList{};
        QTest::newRow("nothing after caret") << "25|acct01^" << K::Malformed << QStringList{};
    }
    void login()
    {
        QFETCH(QString, reply);
        QFETCH(LoginReply::Kind, kind);
        QFETCH(QStringList, parts);
        const LoginReply r = ParseLogin(reply);
        QCOMPARE(r.kind, kind);
        if (kind == LoginReply::Kind::Success)
            QCOMPARE((QStringList{r.points, r.alipay, r.code}), parts);
    }

    // Success is the exact text "0". Neither trimming nor reading it as a number is allowed, or
    // "0" with a line break and "00" would pass as well.
    void registration_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("created");
        QTest::newRow("0") << "0" << true;
        QTest::newRow("1") << "1" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("0 and line break") << "0\r\n" << false;
        QTest::newRow("00") << "00" << false;
    }
    void registration()
    {
        QFETCH(QString, reply);
        QFETCH(bool, created);
        QCOMPARE(ParseRegister(reply), created);
    }
};

QTEST_APPLESS_MAIN(TestReplies)

#include "tst_replies.moc"
