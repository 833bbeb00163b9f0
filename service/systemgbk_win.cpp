#include "systemgbk.h"

#include <qt_windows.h>

#include <limits>
#include <string>

namespace pelorin {

bool SystemHasGbk() { return IsValidCodePage(936) != 0; }

QByteArray SystemGbkForm(const QString &text)
{
    if (text.isEmpty() || text.size() > std::numeric_limits<int>::max() / 2)
        return {};
    // Code page 936 holds nothing outside the Basic Multilingual Plane: each such character
    // becomes one "?" here, as in Qt's GBK converter (Windows would write one per UTF-16 unit),
    // and so does a lone surrogate.
    std::wstring wide;
    wide.reserve(size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            wide.push_back(L'?');
            ++i;
        } else {
            wide.push_back(c.isSurrogate() ? L'?' : wchar_t(c.unicode()));
        }
    }
    // No best fit: a character outside the code page is "?", never a look-alike ("ñ" as "n").
    const DWORD flags = WC_NO_BEST_FIT_CHARS;
    const int length = static_cast<int>(wide.size());
    const int size = WideCharToMultiByte(936, flags, wide.data(), length, nullptr, 0, "?", nullptr);
    if (size <= 0)
        return {};
    QByteArray out(size, Qt::Uninitialized);
    const int written = WideCharToMultiByte(936, flags, wide.data(), length, out.data(), size, "?", nullptr);
    out.truncate(qMax(written, 0));
    return out;
}

QString SystemGbkText(const QByteArray &bytes)
{
    if (bytes.isEmpty() || bytes.size() > std::numeric_limits<int>::max())
        return {};
    const int length = static_cast<int>(bytes.size());
    // Without MB_ERR_INVALID_CHARS a byte sequence outside the code page becomes the default
    // character rather than failing the whole text.
    const int size = MultiByteToWideChar(936, 0, bytes.constData(), length, nullptr, 0);
    if (size <= 0)
        return {};
    std::wstring wide(size_t(size), L'\0');
    const int written = MultiByteToWideChar(936, 0, bytes.constData(), length, wide.data(), size);
    return QString::fromWCharArray(wide.data(), qMax(written, 0));
}

}  // namespace pelorin
