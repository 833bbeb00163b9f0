#include "systemgbk.h"

namespace pelorin {

// Linux and macOS have no code page 936 of their own: Qt's converter (with ICU) is the one.
bool SystemHasGbk() { return false; }

QByteArray SystemGbkForm(const QString &) { return {}; }

QString SystemGbkText(const QByteArray &) { return {}; }

}  // namespace pelorin
