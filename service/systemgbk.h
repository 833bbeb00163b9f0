#pragma once
// The operating system's own code page 936 conversion, where it has one (systemgbk_win.cpp;
// systemgbk_none.cpp elsewhere).
#include <QByteArray>
#include <QString>

namespace pelorin {

bool SystemHasGbk();

// Code page 936 through the system's own conversion; "?" for a character outside it.
QByteArray SystemGbkForm(const QString &text);

// The text of code page 936 bytes through the system's own conversion.
QString SystemGbkText(const QByteArray &bytes);

}  // namespace pelorin
