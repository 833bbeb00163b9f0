#pragma once
// Finding a marketplace item address in text that was copied, dropped or shared: a share text
// such as "【淘宝】限时好价 https://item.taobao.com/item.htm?id=1&spm=x 「纯棉袜」点击链接直接打开"
// holds the address among other words, and a share from the marketplace's phone app holds a
// short link ("https://m.tb.cn/h.5Ab12Cd?tk=Qx9zWv3") whose reply names the item. And what of
// an address goes to the rebate service: the lookup request carries the address and then the
// shopper's own code, and the service reads every "&" in it as the start of a parameter of its
// own.
#include <QString>

namespace pelorin::itemaddress {

// Text beyond this many characters is not examined: clipboards and drops can carry anything.
inline constexpr qsizetype MaxExaminedLength = 64 * 1024;
// The longest address taken: what the address box holds (QLineEdit's limit).
inline constexpr qsizetype MaxAddressLength = 32767;
// A short link's reply beyond this many characters is not examined (the client takes no
// longer reply).
inline constexpr qsizetype MaxReplyExaminedLength = 512 * 1024;

// Whether `url` is a marketplace item address: http or https, a host that is taobao.com or
// tmall.com or one of their subdomains, and a query holding "id="; or an address that carries
// the id in its path: "/i<digits>.htm" at a.m.taobao.com, "/item/<digits>.htm" at
// item.taobao.com or world.taobao.com (hosts in any case), with any query or fragment.
bool IsItemAddress(const QString &url);

// The first item address in `text`, exactly as it stands there, or an empty string. An
// address runs from "http://" or "https://" up to the first white space (line breaks and the
// full-width space included) or Chinese punctuation mark or symbol (emoji too); characters
// such as "#" and "\" are part of it. Addresses inside another address do not count.
QString FindItemAddress(const QString &text);

// The item address as the lookup sends it, for an address the shopper typed, or an empty string
// when it cannot go. An address with the id in its path goes as
// "https://item.taobao.com/item.htm?id=<digits>". Any other goes up to its first "#" (a
// fragment is never sent, and the request would end there); its host and path (everything
// before the first "?") may hold no "&", no "=" and no character that does not show (controls,
// format characters such as zero-width spaces, the soft hyphen or the byte-order mark,
// separators, combining marks, unassigned code points), or the address cannot go at all. Of its
// query, the "&"-pieces whose name is plain ASCII (letters, digits, "_", "." and "-") and none
// that the service's requests set (pelorin::ServiceParameterNames, in any case) go on as
// typed; the others are left out.
QString LookupAddress(const QString &typed);

// The item's own address, for an address that came from outside the window (clipboard, drop,
// command line, another start), built from checked parts only: its scheme, a marketplace host
// of ASCII letters, digits, "." and "-", a path of ASCII letters, digits and "/", ".", "_",
// "-", and "?id=" with the digits of its first "id" parameter. User information, port, all
// other parameters and the fragment stay behind. An address with the id in its path becomes
// "https://item.taobao.com/item.htm?id=<digits>". Empty when `address` is no item address or
// any of these parts holds anything else.
QString ItemOwnAddress(const QString &address);

// For an address that carries the id in its path (as IsItemAddress says), the item's own address
// "https://item.taobao.com/item.htm?id=<digits>"; for any other text an empty string.
QString ItemAddressOfIdInPath(const QString &url);

struct MarketplaceLink {
    enum class Kind { None, Item, ShortLink };
    Kind kind = Kind::None;
    // Item: ItemOwnAddress of the address (ids in the path already turned into
    //       "https://item.taobao.com/item.htm?id=N").
    // ShortLink: the short link rebuilt from checked parts, as the address box shows it
    //       ("https://m.tb.cn/h.5Ab12Cd?tk=Qx9zWv3").
    QString address;
    // ShortLink only: its path and query, the part sent to the short-link host ("/h.5Ab12Cd?tk=Qx9zWv3").
    QString shortLinkTarget;
};
// The first marketplace link in `text` (copied, dropped, typed, handed over): an item address
// or a short link (http:// or https://, host m.tb.cn in any case, a path "/h." followed by
// ASCII letters and digits, an optional query of name=value pieces of ASCII letters, digits,
// "_", ".", "-"). Addresses end as for FindItemAddress; one that is neither (another site, an
// item address whose own address cannot be built, a short link with anything else in it:
// user information, a port, "%"-escapes, a fragment) does not count, and the next one may.
// Text past MaxExaminedLength is not examined.
MarketplaceLink FirstMarketplaceLink(const QString &text);

// The item a short link's reply names: the first item address in `text` (a redirect's
// Location, or a page's decoded text: HTML or script, with addresses quoted by ' or ", written
// with "\/" for "/" or "&amp;" for "&"), as "https://item.taobao.com/item.htm?id=N" with only
// its id's digits; empty when the text names none. An address there also ends at a quote,
// "<", ">" or "\"; one whose own address cannot be built does not count. Text past
// MaxReplyExaminedLength is not examined.
QString ItemAddressInReply(const QString &text);

// Whether a redirect of a short link may be followed to `url`: https (http only when
// `httpAllowed`, that is when the short-link base itself is http), a host that is taobao.com,
// tmall.com or tb.cn or a subdomain of one, no user information. The address is printable
// ASCII without "\" (where readers disagree on the host), its host ASCII letters, digits, "-"
// and dots between them, its port (if any) 1 to 65535.
bool MayFollowShortLinkRedirect(const QString &url, bool httpAllowed);

}  // namespace pelorin::itemaddress
