#include "service/text.h"

#include "systemgbk.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <cctype>

namespace pelorin {

QStringList SplitText(const QString &text, QChar separator)
{
    QStringList fields;
    qsizetype start = 0;
    for (;;) {
        const qsizetype at = text.indexOf(separator, start);
        if (at < 0)
            break;
        fields.append(text.mid(start, at - start));
        start = at + 1;
    }
    fields.append(text.mid(start));
    return fields;
}

QByteArray EncodeQueryValue(const QByteArray &bytes)
{
    // Qt leaves A-Z a-z 0-9 - . _ ~ as they are and writes upper-case hex digits: the query's own
    // set adds ! $ ' ( ) * @ and the space (made "+"), and takes ~ out.
    return bytes.toPercentEncoding("!$'()*@ ", "~").replace(' ', '+');
}

GbkConverter ChooseGbkConverter(bool qtHasGbk, bool systemHasGbk)
{
    if (qtHasGbk)
        return GbkConverter::Qt;
    return systemHasGbk ? GbkConverter::System : GbkConverter::None;
}

GbkConverter GbkConverterInUse()
{
    static const GbkConverter inUse = ChooseGbkConverter(QStringEncoder("GBK").isValid(), SystemHasGbk());
    return inUse;
}

namespace {

// ICU's converter writes nothing at all for a character outside GBK that Unicode counts as
// default-ignorable (the soft hyphen, zero-width spaces, joiners, variation selectors, the
// byte-order mark...), where every other one becomes "?". Each character is therefore converted
// on its own, and one that came out as nothing is written as "?": every character leaves a
// trace, as with Windows' code page 936.
QByteArray IcuGbkForm(const QString &text)
{
    QStringEncoder encoder("GBK", QStringConverter::Flag::Stateless);
    QByteArray out(encoder.requiredSpace(text.size()), Qt::Uninitialized);
    char *const begin = out.data();
    char *end = begin;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() < 0x80) {
            *end++ = static_cast<char>(c.unicode());
        } else if (c.isSurrogate()) {
            // GBK holds nothing outside the Basic Multilingual Plane: a surrogate pair, and a
            // lone half of one, is one "?".
            if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
                ++i;
            *end++ = '?';
        } else {
            char *const after = encoder.appendToBuffer(end, QStringView(text).mid(i, 1));
            if (after == end)
                *end++ = '?';
            else
                end = after;
        }
    }
    out.truncate(end - begin);
    return out;
}

}  // namespace

QByteArray GbkForm(const QString &text)
{
    switch (GbkConverterInUse()) {
    case GbkConverter::Qt:
        return IcuGbkForm(text);
    case GbkConverter::System:
        return SystemGbkForm(text);
    case GbkConverter::None:
        break;
    }
    // No converter (the program does not start so): ASCII kept, everything else "?".
    QByteArray out;
    out.reserve(text.size());
    for (const QChar ch : text)
        out.append(ch.unicode() < 0x80 ? static_cast<char>(ch.unicode()) : '?');
    return out;
}

QString DecodeReply(const QByteArray &body)
{
    QString out;
    out.reserve(body.size());
    const auto *p = reinterpret_cast<const unsigned char *>(body.constData());
    const qsizetype n = body.size();
    auto isCont = [](unsigned char b) { return b >= 0x80 && b <= 0xBF; };
    qsizetype i = 0;
    while (i < n) {
        const unsigned char b0 = p[i];
        if (b0 < 0x80) {
            out.append(QChar(b0));
            ++i;
            continue;
        }
        const bool three = (b0 & 0x20) != 0;
        const qsizetype len = three ? 3 : 2;
        if (i + len > n)
            return QString();
        for (qsizetype k = 1; k < len; ++k)
            if (!isCont(p[i + k]))
                return QString();
        char16_t unit;
        bool standard;
        if (three) {
            unit = static_cast<char16_t>(((b0 & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F));
            // Standard three-byte leads are E0..EF; no overlong forms, no surrogates.
            standard = (b0 & 0xF0) == 0xE0 && unit >= 0x800 && !(unit >= 0xD800 && unit <= 0xDFFF);
        } else {
            unit = static_cast<char16_t>(((b0 & 0x1F) << 6) | (p[i + 1] & 0x3F));
            standard = b0 >= 0xC2;  // C0/C1 are overlong, 80..BF are continuation bytes
        }
        out.append(standard ? QChar(unit) : QChar(QChar::ReplacementCharacter));
        i += len;
    }
    return out;
}

QString GbkText(const QByteArray &bytes)
{
    switch (GbkConverterInUse()) {
    case GbkConverter::Qt: {
        QStringDecoder decoder("GBK", QStringConverter::Flag::Stateless);
        return decoder.decode(bytes);
    }
    case GbkConverter::System:
        return SystemGbkText(bytes);
    case GbkConverter::None:
        break;
    }
    // No converter (the program does not start so): ASCII kept, everything else U+FFFD.
    QString out;
    out.reserve(bytes.size());
    for (const char c : bytes)
        out.append(static_cast<unsigned char>(c) < 0x80 ? QChar(c) : QChar(QChar::ReplacementCharacter));
    return out;
}

namespace {

enum class PageCharset { Unknown, Utf8, Gbk };

PageCharset CharsetNamed(const QByteArray &name)
{
    if (name == "utf-8" || name == "utf8")
        return PageCharset::Utf8;
    for (const char *gbk : {"gbk", "gb2312", "gb18030", "cp936", "x-gbk", "windows-936"})
        if (name == gbk)
            return PageCharset::Gbk;
    return PageCharset::Unknown;
}

// The charset named by the first "charset=NAME" of `lower` (lower-case text) from `from` up to
// `end`, the name optionally quoted.
PageCharset CharsetIn(const QByteArray &lower, qsizetype from, qsizetype end)
{
    const qsizetype at = lower.indexOf("charset", from);
    if (at < 0 || at >= end)
        return PageCharset::Unknown;
    qsizetype i = at + 7;
    const auto skipSpaces = [&] {
        while (i < end && (lower[i] == ' ' || lower[i] == '\t'))
            ++i;
    };
    skipSpaces();
    if (i >= end || lower[i] != '=')
        return PageCharset::Unknown;
    ++i;
    skipSpaces();
    if (i < end && (lower[i] == '"' || lower[i] == '\''))
        ++i;
    const qsizetype start = i;
    while (i < end && (std::isalnum(static_cast<unsigned char>(lower[i])) || lower[i] == '-' || lower[i] == '_'))
        ++i;
    return CharsetNamed(lower.mid(start, i - start));
}

// The charset the first <meta> tag with a charset names within the first 1024 bytes: as
// <meta charset="gbk"> or <meta http-equiv="Content-Type" content="text/html; charset=gbk">.
PageCharset MetaCharset(const QByteArray &body)
{
    const QByteArray head = body.left(1024).toLower();
    for (qsizetype at = head.indexOf("<meta"); at >= 0; at = head.indexOf("<meta", at + 5)) {
        qsizetype end = head.indexOf('>', at);
        if (end < 0)
            end = head.size();
        const qsizetype charset = head.indexOf("charset", at);
        if (charset >= 0 && charset < end)
            return CharsetIn(head, at, end);
    }
    return PageCharset::Unknown;
}

}  // namespace

QString DecodePage(const QByteArray &body, const QByteArray &contentType)
{
    const QByteArray type = contentType.toLower();
    PageCharset charset = CharsetIn(type, 0, type.size());
    if (charset == PageCharset::Unknown)
        charset = MetaCharset(body);
    if (charset == PageCharset::Gbk)
        return GbkText(body);
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(body);
    if (charset == PageCharset::Utf8 || !utf8.hasError())
        return text;
    return GbkText(body);
}

}  // namespace pelorin
