// SplitText, EncodeQueryValue, the GBK form, the reply decoder and the page decoder.
#include "service/text.h"

#include <QElapsedTimer>
#include <QTest>

using namespace pelorin;

using namespace pelorin;

class TestText : public QObject {
    Q_OBJECT
private slots:
    // Empty fields are kept wherever they fall: n separators give n + 1 fields. "a,,b," has three
    // commas and so gives four fields, the second and the last of them empty.
    void splitText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("empty text is one empty field") << "" << "," << QStringList{""};
        QTest::newRow("adjacent and trailing") << "a,,b," << "," << QStringList{"a", "", "b", ""};
        QTest::newRow("no separator") << "abc" << "," << QStringList{"abc"};
        QTest::newRow("leading") << ",a" << "," << QStringList{"", "a"};
        QTest::newRow("only separators") << "||" << "|" << QStringList{"", "", ""};
        QTest::newRow("other separator untouched") << "a,b|c" << "|" << QStringList{"a,b", "c"};
        QTest::newRow("chinese") << QString::fromUtf8("棉袜,链接") << "," << QStringList{QString::fromUtf8("棉袜"), QString::fromUtf8("链接")};
    }
    void splitText()
    {
        QFETCH(QString, text);
        QFETCH(QString, separator);
        QFETCH(QStringList, fields);
        // Only the first character of the separator column is used, so a row must not leave that
        // column empty.
        QCOMPARE(SplitText(text, separator.at(0)), fields);
    }

    // Escaping works on bytes, not characters: the caller chooses the encoding first. 张 is three
    // bytes in UTF-8 and so becomes three escapes.
    void encodeQueryValue_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("unreserved set") << QByteArray("Az09!$'()*-.@_") << QByteArray("Az09!$'()*-.@_");
        QTest::newRow("space is plus") << QByteArray("a b") << QByteArray("a+b");
        QTest::newRow("ampersand") << QByteArray("a&b") << QByteArray("a%26b");
        // RFC 3986 counts ~ as unreserved, but here it is escaped, while ! $ ' ( ) * @ pass
        // unchanged. QByteArray::toPercentEncoding with its defaults would therefore not be a
        // drop-in replacement.
        QTest::newRow("tilde") << QByteArray("~") << QByteArray("%7E");
        // A literal plus has to be escaped because a bare + already stands for a space.
        QTest::newRow("plus, percent, hash, equals") << QByteArray("+%#=") << QByteArray("%2B%25%23%3D");
        QTest::newRow("control bytes") << QByteArray("\r\n\t", 3) << QByteArray("%0D%0A%09");
        // The explicit length matters: without it the QByteArray would end at the NUL and hold
        // only "a".
        QTest::newRow("nul byte") << QByteArray("a\0b", 3) << QByteArray("a%00b");
        QTest::newRow("utf-8 zhang") << QString::fromUtf8("张").toUtf8() << QByteArray("%E5%BC%A0");
        // Where char is signed these bytes are negative, so a hex conversion that sign-extends
        // them would fail here.
        QTest::newRow("high bytes upper hex") << QByteArray("\xff\x80") << QByteArray("%FF%80");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void encodeQueryValue()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, encoded);
        QCOMPARE(EncodeQueryValue(input), encoded);
    }

    void gbkForm_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ascii") << "http://a/?id=1&x" << QByteArray("http://a/?id=1&x");
        QTest::newRow("wazi") << QString::fromUtf8("袜子") << QByteArray("\xcd\xe0\xd7\xd3");
        QTest::newRow("outside gbk becomes ?") << QString::fromUtf8("a😀b") << QByteArray("a?b");
        QTest::newRow("mixed") << QString::fromUtf8("张a") << QByteArray("\xd5\xc5" "a");
        QTest::newRow("empty") << "" << QByteArray();
        // What shoppers type: a user name, an Alipay account, search words.
        QTest::newRow("user name") << QString::fromUtf8("张三丰") << QByteArray("\xd5\xc5\xc8\xfd\xb7\xe1");
        QTest::newRow("alipay account") << QString::fromUtf8("张三@例子.cn")
                                        << QByteArray("\xd5\xc5\xc8\xfd@\xc0\xfd\xd7\xd3.cn");
        QTest::newRow("search words") << QString::fromUtf8("纯棉 袜子·男")
                                      << QByteArray("\xb4\xbf\xc3\xde \xcd\xe0\xd7\xd3\xa1\xa4\xc4\xd0");
        QTest::newRow("full-width and euro") << QString::fromUtf8("（１）€")
                                             << QByteArray("\xa3\xa8\xa3\xb1\xa3\xa9\x80");
        QTest::newRow("two outside gbk") << QString::fromUtf8("😀😀") << QByteArray("??");
        // No look-alike stands in for a letter outside GBK (ñ is not "n"); ü is in it.
        QTest::newRow("letter outside gbk") << QString::fromUtf8("ñü") << QByteArray("?\xa8\xb9");
        QTest::newRow("lone surrogate") << QString(QChar(0xd83d)) + QLatin1Char('x') << QByteArray("?x");
        QTest::newRow("lone low surrogate") << QLatin1String("x") + QChar(0xde00) << QByteArray("x?");
        QTest::newRow("high surrogate at the end") << QLatin1String("x") + QChar(0xd83d) << QByteArray("x?");
        // Characters that show nothing are characters too: each is one "?", none vanishes.
        QTest::newRow("soft hyphen") << QString::fromUtf8("&ac\u00ADtion=editmail") << QByteArray("&ac?tion=editmail");
        QTest::newRow("zero-width space") << QString::fromUtf8("&co\u200Bde=X") << QByteArray("&co?de=X");
        QTest::newRow("zero-width joiners and marks")
            << QString::fromUtf8("a\u200Cb\u200Dc\u200Ed\u200Fe") << QByteArray("a?b?c?d?e");
        QTest::newRow("direction overrides") << QString::fromUtf8("\u202Ax\u202E") << QByteArray("?x?");
        QTest::newRow("word joiner and invisible operators")
            << QString::fromUtf8("c\u2060o\u2062d\u2064e\u206F") << QByteArray("c?o?d?e?");
        QTest::newRow("byte-order mark") << QString(QChar(0xfeff)) + "co" + QChar(0xfeff) + "de" << QByteArray("?co?de");
        QTest::newRow("variation selectors") << QString::fromUtf8("a\uFE00b\uFE0F") << QByteArray("a?b?");
        QTest::newRow("combining grapheme joiner") << QString::fromUtf8("co\u034Fde") << QByteArray("co?de");
        QTest::newRow("arabic letter mark") << QString::fromUtf8("co\u061Cde") << QByteArray("co?de");
        QTest::newRow("mongolian selectors") << QString::fromUtf8("\u180Bx\u180E") << QByteArray("?x?");
        QTest::newRow("hangul fillers") << QString::fromUtf8("\u115F\u1160\u3164\uFFA0") << QByteArray("????");
        QTest::newRow("khmer inherent vowels") << QString::fromUtf8("\u17B4\u17B5") << QByteArray("??");
        QTest::newRow("tag characters outside the plane")
            << QString::fromUtf8("c\U000E0041o\U000E007Fde") << QByteArray("c?o?de");
        QTest::newRow("invisible between chinese") << QString::fromUtf8("袜\u200B子") << QByteArray("\xcd\xe0?\xd7\xd3");
        QTest::newRow("emoji with selector") << QString::fromUtf8("\u2764\uFE0F") << QByteArray("??");
        QTest::newRow("reserved noncharacter") << QString::fromUtf8("a\uFFF0b") << QByteArray("a?b");
    }
    void gbkForm()
    {
        QVERIFY(GbkConverterInUse() != GbkConverter::None);
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(GbkForm(text), bytes);
    }

    // The address box holds up to 32767 characters; its longest text converts at once.
    void gbkFormOfTheLongestText()
    {
        QString text;
        for (int i = 0; i < 32766 / 3; ++i)
            text += QString::fromUtf8("袜\u200Ba");
        text += QString::fromUtf8("张");
        QCOMPARE(text.size(), 32767);
        QElapsedTimer clock;
        clock.start();
        const QByteArray bytes = GbkForm(text);
        const qint64 ms = clock.elapsed();
        QCOMPARE(bytes.size(), 10922 * 4 + 2);
        QCOMPARE(bytes.left(8), QByteArray("\xcd\xe0?a\xcd\xe0?a"));
        QCOMPARE(bytes.right(2), QByteArray("\xd5\xc5"));
        QVERIFY2(ms < 1000, qPrintable(QStringLiteral("%1 ms").arg(ms)));
    }

    // The choice depends on two flags alone, so all four combinations can be checked on one
    // machine. Qt's converter wins whenever it exists; the system's is the fallback.
    void gbkConverterChoice_data()
    {
        QTest::addColumn<bool>("qtHasGbk");
        QTest::addColumn<bool>("systemHasGbk");
        QTest::addColumn<GbkConverter>("chosen");
        QTest::newRow("Qt with ICU, any system") << true << true << GbkConverter::Qt;
        QTest::newRow("Qt with ICU, no system converter") << true << false << GbkConverter::Qt;
        QTest::newRow("Qt without ICU on Windows") << false << true << GbkConverter::System;
        QTest::newRow("neither") << false << false << GbkConverter::None;
    }
    void gbkConverterChoice()
    {
        QFETCH(bool, qtHasGbk);
        QFETCH(bool, systemHasGbk);
        QFETCH(GbkConverter, chosen);
        QCOMPARE(ChooseGbkConverter(qtHasGbk, systemHasGbk), chosen);
    }

    void gbkConverterInUseHere()
    {
#ifdef Q_OS_WIN
        // Qt for Windows is built without ICU: Windows' own code page 936 makes the GBK form.
        QCOMPARE(GbkConverterInUse(), GbkConverter::System);
#else
        // Debian's Qt is built with ICU: its converter makes the GBK form, no fallback.
        QCOMPARE(GbkConverterInUse(), GbkConverter::Qt);
#endif
        QCOMPARE(GbkForm(QString::fromUtf8("袜子")), QByteArray("\xcd\xe0\xd7\xd3"));
    }

    // Malformed input ends in one of two ways. A sequence that is cut short, lacks a continuation
    // byte or is four bytes long empties the whole reply; a complete two- or three-byte sequence
    // with a forbidden value becomes one U+FFFD and decoding goes on.
    void decodeReply_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        const QString fffd(QChar(QChar::ReplacementCharacter));
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("ascii") << QByteArray("0|12.50") << QString("0|12.50");
        QTest::newRow("utf-8 chinese") << QString::fromUtf8("棉袜,x").toUtf8() << QString::fromUtf8("棉袜,x");
        QTest::newRow("two byte") << QByteArray("\xc3\xa9") << QString(QChar(0xE9));
        QTest::newRow("bom stays") << QByteArray("\xef\xbb\xbf" "ok") << QString(QChar(0xFEFF)) + "ok";
        // 0xC3 announces a two-byte sequence, but 0xDE is no continuation byte (those run from
        // 0x80 to 0xBF), so even the ASCII part of the body is dropped.
        QTest::newRow("gbk body is empty") << QByteArray("\xc3\xde\xcd\xe0,http://x,1,2,3") << QString();
        QTest::newRow("cut short at end") << QByteArray("ab\xe6\xa3") << QString();
        QTest::newRow("two byte cut short") << QByteArray("ab\xc3") << QString();
        // This is valid UTF-8, yet the x and y around the emoji are lost with it.
        QTest::newRow("four byte emoji then ascii") << QByteArray("x\xf0\x9f\x98\x80y") << QString();
        QTest::newRow("bad continuation") << QByteArray("\xe6\x41\x41") << QString();
        QTest::newRow("nul kept") << QByteArray("a\0b", 3) << QString(QLatin1String("a\0b", 3));
        // Decoded naively, C0 AF would give 0x2F, a slash written in two bytes instead of one.
        QTest::newRow("overlong slash is replacement") << QByteArray("\xc0\xaf") << fffd;
        QTest::newRow("surrogate is replacement") << QByteArray("\xed\xa0\x80") << fffd;
        // The two stray bytes count as one sequence and give one U+FFFD, not two.
        QTest::newRow("continuation as lead") << QByteArray("\x80\x80z") << fffd + "z";
        QTest::newRow("overlong three byte") << QByteArray("\xe0\x80\xaf") << fffd;
    }
    void decodeReply()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        // QString compares null and empty as equal, so the rows expecting QString() accept either.
        QCOMPARE(DecodeReply(body), text);
    }

    // Pages (a short link's reply) in UTF-8 or GBK, declared in the header, in a <meta>, or not
    // at all.
    void decodePage_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        const QByteArray gbk = "\xb4\xbf\xc3\xde\xcd\xe0";  // 纯棉袜
        const QByteArray utf8 = "\xe7\xba\xaf\xe6\xa3\x89\xe8\xa2\x9c";
        const QString socks = QString::fromUtf8("纯棉袜");
        const QString fffd(QChar(QChar::ReplacementCharacter));
        QTest::newRow("gbk in the header") << QByteArray("text/html; charset=GBK") << gbk << socks;
        QTest::newRow("gbk quoted in the header") << QByteArray("text/html;charset=\"gbk\"") << gbk << socks;
        QTest::newRow("gb2312 in the header") << QByteArray("text/html; charset=gb2312") << gbk << socks;
        QTest::newRow("gb18030 in the header") << QByteArray("text/html; charset=GB18030") << gbk << socks;
        QTest::newRow("utf-8 in the header") << QByteArray("text/html; charset=utf-8") << utf8 << socks;
        QTest::newRow("meta charset gbk")
            << QByteArray("text/html") << QByteArray("<html><head><META Charset='gbk'></head>" + gbk)
            << "<html><head><META Charset='gbk'></head>" + socks;
        QTest::newRow("meta http-equiv gb2312")
            << QByteArray() << QByteArray("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">" + gbk)
            << "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">" + socks;
        QTest::newRow("the header beats a meta")
            << QByteArray("text/html; charset=utf-8") << QByteArray("<meta charset=gbk>" + utf8) << "<meta charset=gbk>" + socks;
        QTest::newRow("undeclared valid utf-8") << QByteArray("text/html") << utf8 << socks;
        QTest::newRow("undeclared four-byte utf-8") << QByteArray() << QByteArray("a\xf0\x9f\x8d\x91" "b")
                                                    << QString::fromUtf8("a🍑b");
        QTest::newRow("undeclared gbk") << QByteArray("text/html") << QByteArray("x=" + gbk) << "x=" + socks;
        QTest::newRow("an unknown charset is not believed") << QByteArray("text/html; charset=iso-8859-1") << gbk << socks;
        QTest::newRow("declared utf-8, a broken byte") << QByteArray("text/html; charset=UTF-8") << QByteArray("a\xb4z") << "a" + fffd + "z";
        QTest::newRow("a meta past 1024 bytes is not read")
            << QByteArray() << QByteArray(1024, ' ') + "<meta charset=utf-8>" + gbk
            << QString(1024, ' ') + "<meta charset=utf-8>" + socks;
        // As Qt's converter reads it; the system's (Windows) has a replacement of its own.
        if (GbkConverterInUse() == GbkConverter::Qt)
            QTest::newRow("a broken gbk pair") << QByteArray("text/html; charset=gbk") << QByteArray("a\xb4 z") << "a" + fffd + " z";
        QTest::newRow("empty") << QByteArray("text/html; charset=gbk") << QByteArray() << QString();
    }
    void decodePage()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        QCOMPARE(DecodePage(body, contentType), text);
    }
};

QTEST_APPLESS_MAIN(TestText)

#include "tst_text.moc"
