#include "systemgbk.h"

#include <qt_windows.h>

#include <limits>

namespace pelorin {

bool SystemHasGbk() { return IsValidCodePage(936) != 0; }

QByteArray SystemGbkForm(const QString &text)
{
    if (text.isEmpty() || text.size() > std::numeric_limits<int>::max() / 2)
        return {};
    const auto *wide = reinterpret_cast<const wchar_t *>(text.utf16());
    const int length = static_cast<int>(text.size());
    const int size = WideCharToMultiByte(936, 0, wide, length, nullptr, 0, "?", nullptr);
    if (size <= 0)
        return {};
    QByteArray out(size, Qt::Uninitialized);
    const int written = WideCharToMultiByte(936, 0, wide, length, out.data(), size, "?", nullptr);
    out.truncate(qMax(written, 0));
    return out;
}

}  // namespace pelorin
