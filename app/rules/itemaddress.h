#pragma once
// Finding a marketplace item address in text that was copied, dropped or shared: a share text
// such as "【淘宝】限时好价 https://item.taobao.com/item.htm?id=1&spm=x 「纯棉袜」点击链接直接打开"
// holds the address among other words.
#include <QString>

namespace itemaddress {

// Text beyond this many characters is not examined: clipboards and drops can carry anything.
inline constexpr qsizetype MaxExaminedLength = 64 * 1024;
// The longest address taken: what the address box holds (QLineEdit's limit).
inline constexpr qsizetype MaxAddressLength = 32767;

// Whether `url` is a marketplace item address: http or https, a host that is taobao.com or
// tmall.com or one of their subdomains, and a query holding "id=".
bool IsItemAddress(const QString &url);

// The first item address in `text`, exactly as it stands there, or an empty string. An
// address runs from "http://" or "https://" up to the first white space (line breaks and the
// full-width space included) or Chinese punctuation mark; characters such as "#" and "\" are
// part of it. Addresses inside another address do not count.
QString FindItemAddress(const QString &text);

}  // namespace itemaddress
