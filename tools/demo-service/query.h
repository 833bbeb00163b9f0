#pragma once
// Reading request targets exactly as the client composes them. The client inserts typed values
// (item address, Alipay account, password) as raw GBK bytes without escaping, so the query is
// not split at every "&": each action has a fixed parameter order, a typed value before "code"
// runs up to the LAST "&code=", and a password (always last) runs to the end of the target.
#include <optional>
#include <string>
#include <string_view>

namespace demo {

enum class Route { Service, Buy, ShortLink, Unknown };

// Which page a target asks for, by its path (the part before the first "?"): a path starting
// with "/h." is a short link of the marketplace's phone app.
Route RouteOf(std::string_view target);

enum class Action { ShopInfo, PurchaseList, WithdrawList, Withdraw, ChangeAccount, Login, Register };

struct ServiceQuery {
    Action action = Action::ShopInfo;
    std::string code;         // the installation code
    std::string address;      // getshopinfo: raw GBK bytes
    long long page = 0;       // getlist: 1-based; values below 1 are allowed (no records)
    std::string account;      // tixian, editmail: raw GBK bytes
    std::string accountText;  // the same account as UTF-8
    std::string userName;     // login, reg: UTF-8
    std::string password;     // login, reg: raw GBK bytes
};

struct BuyQuery {
    long long item = 0;
    std::string code;
};

// The demo's short links: "/h.demo<ID>" redirects to the item's address, "/h.page<ID>" and
// "/h.gbk<ID>" answer with a page whose script holds it, in UTF-8 or in GBK.
enum class ShortLinkForm { Redirect, Page, GbkPage };
struct ShortLinkQuery {
    ShortLinkForm form = ShortLinkForm::Redirect;
    long long item = 0;
};

// Limits on what a request may carry.
inline constexpr size_t kMaxTargetBytes = 8 * 1024;
inline constexpr size_t kMaxUserNameBytes = 120;  // 30 characters of up to four bytes
inline constexpr size_t kMaxTypedBytes = 256;     // an account or a password
inline constexpr size_t kMaxCodeBytes = 32;

// Each parser returns nullopt for a malformed target and says why in `why`.
std::optional<ServiceQuery> ParseServiceTarget(std::string_view target, std::string *why);
std::optional<BuyQuery> ParseBuyTarget(std::string_view target, std::string *why);
// A short link's path (its query, which the phone app's links carry, is not read): one of the
// three forms and 1 to 18 digits.
std::optional<ShortLinkQuery> ParseShortLinkTarget(std::string_view target, std::string *why);

// An installation code: 1 to 32 ASCII letters, digits, "-" or "_".
bool IsValidCode(std::string_view code);

// The item id in a marketplace address: the digits after "id=" (preferring an "id" parameter
// of its own over a longer name ending in "id", such as "uid"), up to the next non-digit.
// nullopt when there is no such "id=" or no digit follows it.
std::optional<long long> ItemIdFromAddress(std::string_view address);

}  // namespace demo
