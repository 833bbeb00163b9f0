#include "service/text.h"

#include "systemgbk.h"

#include <QStringEncoder>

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

}  // namespace pelorin
