#pragma once
// Finding a marketplace item address in text that was copied, dropped or shared: a share text
// such as "【淘宝】限时好价 https://item.taobao.com/item.htm?id=1&spm=x 「纯棉袜」点击链接直接打开"
// holds the address among other words. And what of an address goes to the rebate service: the
// lookup request carries the address and then the shopper's own code, and the service reads
// every "&" in it as the start of a parameter of its own.
#include <QString>

namespace pelorin::itemaddress {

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

// The item address as the lookup sends it, for an address the shopper typed, or an empty string
// when it cannot go. Up to its first "#" (a fragment is never sent, and the request would end
// there); its host and path (everything before the first "?") may hold no "&", no "=" and no
// character that does not show (controls, format characters such as zero-width spaces, the
// soft hyphen or the byte-order mark, separators, combining marks, unassigned code points),
// or the address cannot go at all. Of its query, the "&"-pieces whose name is plain ASCII
// (letters, digits, "_", "." and "-") and none that the service's requests set
// (pelorin::ServiceParameterNames, in any case) go on as typed; the others are left out.
QString LookupAddress(const QString &typed);

// The item's own address, for an address that came from outside the window (clipboard, drop,
// command line, another start), built from checked parts only: its scheme, a marketplace host
// of ASCII letters, digits, "." and "-", a path of ASCII letters, digits and "/", ".", "_",
// "-", and "?id=" with the digits of its first "id" parameter. User information, port, all
// other parameters and the fragment stay behind. Empty when `address` is no item address or
// any of these parts holds anything else.
QString ItemOwnAddress(const QString &address);

}  // namespace pelorin::itemaddress
