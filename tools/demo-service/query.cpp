#include "query.h"

#include "textcodec.h"

#include <utility>

namespace demo {

namespace {

bool TakePrefix(std::string_view &s, std::string_view prefix)
{
    // substr clamps to the length of `s`, so a shorter input simply compares unequal. On failure
    // `s` stays untouched, and the caller may try something else.
    if (s.substr(0, prefix.size()) != prefix)
        return false;
    s.remove_prefix(prefix.size());
    return true;
}

// Leaves the stop character in `s`, which is why the prefixes matched next begin with "&". Without
// a stop character it takes everything and leaves `s` empty.
std::string_view TakeUntil(std::string_view &s, char stop)
{
    const size_t pos = s.find(stop);
    const std::string_view head = s.substr(0, pos);
    s.remove_prefix(pos == std::string_view::npos ? s.size() : pos);
    return head;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

template <class Query = ServiceQuery>
std::optional<Query> Fail(std::string *why, std::string reason)
{
    if (why)
        *why = std::move(reason);
    return std::nullopt;
}

// A page number as the client writes it: an optional "-" and up to ten digits.
std::optional<long long> ParsePage(std::string_view text)
{
    bool negative = TakePrefix(text, "-");
    // Ten digits reach at most 9999999999, which long long holds, so the loop needs no overflow
    // check. A lone "-" is refused as empty.
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    long long value = 0;
    for (const char c : text) {
        if (!IsDigit(c))
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

// "typed-value&code=CODE" with the typed value running up to the last "&code=".
bool SplitAtLastCode(std::string_view rest, std::string_view *value, std::string_view *code)
{
    // Searching from the end lets the typed value contain "&code=" itself: "a&code=b&code=X1"
    // splits into "a&code=b" and "X1".
    const size_t pos = rest.rfind("&code=");
    if (pos == std::string_view::npos)
        return false;
    *value = rest.substr(0, pos);
    *code = rest.substr(pos + 6);
    return true;
}

bool ReadAccount(std::string_view raw, ServiceQuery *q, std::string *why)
{
    if (raw.empty() || raw.size() > kMaxTypedBytes) {
        *why = "account missing or too long";
        return false;
    }
    auto text = GbkToUtf8(raw);
    if (!text || HasControlByte(*text)) {
        *why = "account is not valid GBK text";
        return false;
    }
    // The raw bytes and the UTF-8 text are both kept, because the router hands both to the store.
    q->account = std::string(raw);
    q->accountText = std::move(*text);
    return true;
}

bool ReadCredentials(std::string_view rest, ServiceQuery *q, std::string *why)
{
    if (!TakePrefix(rest, "&code=")) {
        *why = "code missing";
        return false;
    }
    // The code and the user name each end at the next "&"; only the password may contain one.
    q->code = std::string(TakeUntil(rest, '&'));
    if (!TakePrefix(rest, "&username=")) {
        *why = "username missing";
        return false;
    }
    const std::string_view escapedName = TakeUntil(rest, '&');
    if (!TakePrefix(rest, "&password=")) {
        *why = "password missing";
        return false;
    }
    auto name = DecodeUserName(escapedName);
    if (!name || name->empty() || name->size() > kMaxUserNameBytes || !IsValidUtf8(*name)
        || HasControlByte(*name)) {
        *why = "user name missing, too long or badly encoded";
        return false;
    }
    q->userName = std::move(*name);
    // `rest` is now everything after "&password=", so a password such as "a&b=c" arrives whole.
    // The conversion only tests validity; its result is dropped.
    if (rest.empty() || rest.size() > kMaxTypedBytes || !GbkToUtf8(rest)) {
        *why = "password missing, too long or not valid GBK";
        return false;
    }
    q->password = std::string(rest);
    return true;
}

}  // namespace

Route RouteOf(std::string_view target)
{
    const std::string_view path = target.substr(0, target.find('?'));
    if (path == "/softconn.aspx")
        return Route::Service;
    if (path == "/buy")
        return Route::Buy;
    if (path.substr(0, 3) == "/h.")
        return Route::ShortLink;
    return Route::Unknown;
}

bool IsValidCode(std::string_view code)
{
    // The router puts codes unescaped into links and replies, so widening this character set would
    // let "&", "|" or "," disturb those formats.
    if (code.empty() || code.size() > kMaxCodeBytes)
        return false;
    for (const char c : code) {
        const bool ok = IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-'
                        || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

std::optional<ServiceQuery> ParseServiceTarget(std::string_view target, std::string *why)
{
    std::string reason;
    if (target.size() > kMaxTargetBytes)
        return Fail(why, "target too long");
    std::string_view rest = target;
    if (!TakePrefix(rest, "/softconn.aspx?action="))
        return Fail(why, "no action");
    const std::string_view name = TakeUntil(rest, '&');

    ServiceQuery q;
    if (name == "getshopinfo") {
        q.action = Action::ShopInfo;
        std::string_view address, code;
        if (!TakePrefix(rest, "&urlstr=") || !SplitAtLastCode(rest, &address, &code))
            return Fail(why, "urlstr or code missing");
        if (!GbkToUtf8(address))
            return Fail(why, "item address is not valid GBK text");
        q.address = std::string(address);
        q.code = std::string(code);
    } else if (name == "getlist") {
        q.action = Action::PurchaseList;
        if (!TakePrefix(rest, "&code="))
            return Fail(why, "code missing");
        q.code = std::string(TakeUntil(rest, '&'));
        if (!TakePrefix(rest, "&page="))
            return Fail(why, "page missing");
        const auto page = ParsePage(rest);
        if (!page)
            return Fail(why, "page is not a number");
        q.page = *page;
    } else if (name == "gettxlist") {
        q.action = Action::WithdrawList;
        if (!TakePrefix(rest, "&code="))
            return Fail(why, "code missing");
        // Takes the whole remainder; an extra parameter after the code brings in an "&", which
        // IsValidCode refuses below.
        q.code = std::string(rest);
    } else if (name == "tixian" || name == "editmail") {
        q.action = name == "tixian" ? Action::Withdraw : Action::ChangeAccount;
        std::string_view account, code;
        if (!TakePrefix(rest, "&mail=") || !SplitAtLastCode(rest, &account, &code))
            return Fail(why, "mail or code missing");
        if (!ReadAccount(account, &q, &reason))
            return Fail(why, reason);
        q.code = std::string(code);
    } else if (name == "login" || name == "reg") {
        q.action = name == "login" ? Action::Login : Action::Register;
        if (!ReadCredentials(rest, &q, &reason))
            return Fail(why, reason);
    } else {
        return Fail(why, "unknown action");
    }
    // The one code check for every action. The branches above only cut the code out, possibly
    // empty or malformed, so a new action must also fill q.code before reaching this point.
    if (!IsValidCode(q.code))
        return Fail(why, "code missing or malformed");
    return q;
}

std::optional<BuyQuery> ParseBuyTarget(std::string_view target, std::string *why)
{
    auto fail = [why](const char *reason) -> std::optional<BuyQuery> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    if (target.size() > kMaxTargetBytes)
        return fail("target too long");
    std::string_view rest = target;
    if (!TakePrefix(rest, "/buy?"))
        return fail("no query");
    // Optionals tell "not given" from "given but empty", which the test for repeated parameters
    // relies on.
    std::optional<std::string_view> item, code;
    while (true) {
        // A trailing "&" is refused: after "item=1&" the next round takes an empty pair, which has
        // no "=".
        std::string_view pair = TakeUntil(rest, '&');
        const size_t eq = pair.find('=');
        if (eq == std::string_view::npos)
            return fail("parameter without value");
        const std::string_view key = pair.substr(0, eq);
        // Points at the variable that belongs to the key. Null means an unknown key, and a slot
        // already filled means a repeated one.
        std::optional<std::string_view> *slot = key == "item"   ? &item
                                                : key == "code" ? &code
                                                                : nullptr;
        if (!slot || slot->has_value())
            return fail("unknown or repeated parameter");
        *slot = pair.substr(eq + 1);
        if (rest.empty())
            break;
        rest.remove_prefix(1);  // the "&"
    }
    // At most 18 digits keeps the number below 10^18, so the multiplication below cannot overflow
    // long long.
    if (!item || !code || item->empty() || item->size() > 18)
        return fail("item or code missing");
    BuyQuery q;
    for (const char c : *item) {
        if (!IsDigit(c))
            return fail("item is not a number");
        q.item = q.item * 10 + (c - '0');
    }
    if (!IsValidCode(*code))
        return fail("code missing or malformed");
    q.code = std::string(*code);
    return q;
}

std::optional<long long> ItemIdFromAddress(std::string_view address)
{
    size_t chosen = std::string_view::npos;
    // The first "id=" is only a fallback; one at the start or right after "?" or "&" wins and ends
    // the search. "/item?uid=5&id=42" gives 42, while "/item?uid=5" gives 5.
    for (size_t pos = address.find("id="); pos != std::string_view::npos;
         pos = address.find("id=", pos + 1)) {
        if (chosen == std::string_view::npos)
            chosen = pos;
        if (pos == 0 || address[pos - 1] == '?' || address[pos - 1] == '&') {
            chosen = pos;
            break;
        }
    }
    if (chosen == std::string_view::npos)
        return std::nullopt;
    std::string_view digits = address.substr(chosen + 3);
    size_t n = 0;
    while (n < digits.size() && IsDigit(digits[n]))
        ++n;
    // An overlong number is refused rather than cut short, since its first 18 digits would name a
    // different item. No other "id=" is tried after this.
    if (n == 0 || n > 18)
        return std::nullopt;
    long long id = 0;
    for (size_t i = 0; i < n; ++i)
        id = id * 10 + (digits[i] - '0');
    return id;
}

std::optional<ShortLinkQuery> ParseShortLinkTarget(std::string_view target, std::string *why)
{
    std::string_view path = target.substr(0, target.find('?'));
    ShortLinkQuery q;
    if (TakePrefix(path, "/h.demo"))
        q.form = ShortLinkForm::Redirect;
    else if (TakePrefix(path, "/h.page"))
        q.form = ShortLinkForm::Page;
    else if (TakePrefix(path, "/h.gbk"))
        q.form = ShortLinkForm::GbkPage;
    else
        return Fail<ShortLinkQuery>(why, "unknown short link");
    if (path.empty() || path.size() > 18)
        return Fail<ShortLinkQuery>(why, "short link without an item id");
    for (const char c : path) {
        if (!IsDigit(c))
            return Fail<ShortLinkQuery>(why, "short link without an item id");
        q.item = q.item * 10 + (c - '0');
    }
    return q;
}

}  // namespace demo
