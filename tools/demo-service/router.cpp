#include "router.h"

#include "passwords.h"
#include "query.h"
#include "store.h"
#include "textcodec.h"

#include <boost/asio/post.hpp>
#include <exception>
#include <utility>

namespace demo {

namespace {

Reply BadRequest(std::string why)
{
    // The reason goes into the note only; the client gets the same fixed body for every malformed
    // request.
    return Reply{400, "text/plain; charset=utf-8", "bad request\n", std::move(why)};
}

Reply Text(std::string body)
{
    return Reply{200, "text/plain; charset=utf-8", std::move(body), {}};
}

Reply Busy(std::string why)
{
    return Reply{503, "text/plain; charset=utf-8", "busy, try again later\n", std::move(why)};
}

Reply InternalError(std::string why)
{
    return Reply{500, "text/plain; charset=utf-8", "internal error\n", std::move(why)};
}

std::string HtmlEscape(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

Reply Page(int status, std::string_view title, std::string_view message)
{
    std::string body = "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
                       "<title>";
    body += HtmlEscape(title);
    body += "</title></head>\n<body><h1>";
    body += HtmlEscape(title);
    body += "</h1>\n<p>";
    body += HtmlEscape(message);
    body += "</p></body></html>\n";
    return Reply{status, "text/html; charset=utf-8", std::move(body), {}};
}

// Every record ends in "|" and the total follows the last one, so an empty page with a total of 0
// is just "0".
std::string PurchaseListText(const std::vector<PurchaseRecord> &records, long long total)
{
    std::string out;
    for (const PurchaseRecord &r : records) {
        out += SanitizeField(r.name) + ',' + SanitizeField(r.ratio) + ',' + SanitizeField(r.cash)
               + ',' + (r.paid ? '1' : '0') + '|';
    }
    return out + std::to_string(total);
}

// Same layout as the purchase list, but the closing value is the withdrawable amount instead of a
// count.
std::string WithdrawListText(const std::vector<WithdrawalRecord> &records, long long withdrawable)
{
    std::string out;
    for (const WithdrawalRecord &r : records) {
        out += SanitizeField(r.time) + ',' + FormatYuan(r.amountFen) + ','
               + (r.processed ? '1' : '0') + '|';
    }
    return out + FormatAmount(withdrawable);
}

}  // namespace

// The store, the I/O context and the pool are held by reference and must outlive the router's use
// of them.
Router::Router(Store &store, std::string selfUrl, boost::asio::io_context &io,
               boost::asio::thread_pool &hashers)
    : m_store(store), m_self(std::move(selfUrl)), m_io(io), m_hashers(hashers)
{
}

void Router::Handle(std::string_view method, std::string_view target, Respond respond)
{
    if (method != "GET")
        return respond(BadRequest("method not allowed"));
    if (target.size() > kMaxTargetBytes)
        return respond(BadRequest("target too long"));
    std::optional<Reply> reply;
    try {
        switch (RouteOf(target)) {
        case Route::Service:
            reply = Service(target, respond);
            break;
        case Route::Buy:
            reply = Buy(target);
            break;
        case Route::ShortLink:
            reply = ShortLink(target);
            break;
        case Route::Unknown:
            reply = Page(404, "页面不存在", "没有这个页面。");
            reply->note = "unknown path";
            break;
        }
    } catch (const std::exception &e) {
        reply = InternalError(e.what());
    }
    if (reply && respond)  // `respond` has moved on when the reply comes later
        respond(std::move(*reply));
}

template <class Work, class Then>
void Router::OffThread(Work work, Then then, Respond respond)
{
    if (m_hashing >= kMaxHashing)
        return respond(Busy("password hashing line full"));
    ++m_hashing;
    // Everything that reaches the I/O thread is moved there, so no connection is ever released
    // (and closed) on a hasher.
    boost::asio::post(m_hashers, [work = std::move(work), then = std::move(then),
                                  respond = std::move(respond), &io = m_io,
                                  &hashing = m_hashing]() mutable {
        std::optional<decltype(work())> result;
        std::string failure;
        try {
            result.emplace(work());
        } catch (const std::exception &e) {
            failure = e.what();
        }
        boost::asio::post(io, [result = std::move(result), failure = std::move(failure),
                               then = std::move(then), respond = std::move(respond),
                               &hashing]() mutable {
            --hashing;
            std::optional<Reply> reply;
            try {
                reply = result ? then(std::move(*result)) : InternalError(failure);
            } catch (const std::exception &e) {
                reply = InternalError(e.what());
            }
            respond(std::move(*reply));
        });
    });
}

// Moves from `respond` only in the two cases that return nullopt. On every other path it must stay
// intact, because Handle still needs it to send the returned reply.
std::optional<Reply> Router::Service(std::string_view target, Respond &respond)
{
    std::string why;
    const auto q = ParseServiceTarget(target, &why);
    if (!q)
        return BadRequest(why);

    switch (q->action) {
    case Action::ShopInfo: {
        const auto id = ItemIdFromAddress(q->address);
        // An address without an id, an unknown item and an item with no positive rate all end in
        // the same 200 reply with an empty body.
        const auto item = id ? m_store.FindItem(*id) : std::nullopt;
        if (!item || item->rateTenths <= 0)
            return Text({});  // no rebate for this address
        const std::string link = m_self + "/buy?item=" + std::to_string(item->id)
                                 + "&code=" + q->code;
        return Text(SanitizeField(item->name) + ',' + link + ',' + FormatYuan(item->priceFen) + ','
                    + FormatRate(item->rateTenths) + ',' + FormatYuan(SavingFen(*item)));
    }
    case Action::PurchaseList:
        return Text(PurchaseListText(m_store.PurchasePage(q->code, q->page, kRecordsPerPage),
                                     m_store.PurchaseCount(q->code)));
    case Action::WithdrawList:
        return Text(WithdrawListText(m_store.Withdrawals(q->code), m_store.WithdrawableFen(q->code)));
    case Action::Withdraw:
        // "0" is sent only when the store call returns; if it throws, Handle answers 500 instead.
        m_store.FileWithdrawal(q->code, q->account, q->accountText);
        return Text("0");
    case Action::ChangeAccount:
        m_store.SetAlipayAccount(q->code, q->account, q->accountText);
        return Text("0");
    case Action::Login: {
        std::optional<Account> account = m_store.FindAccount(q->userName);
        // An unknown name costs the same hashing time, so timing does not reveal which names exist.
        PasswordHash stored = account ? account->password
                                      : PasswordHash{std::string(16, '\0'), std::string(32, '\0'),
                                                     kPasswordIterations};
        // `stored` is a copy, so moving `account` into the second step does not affect it. For an
        // unknown name its 32-byte hash and full iteration count get past the early return in
        // VerifyPassword, so the derivation really runs.
        OffThread([password = q->password, stored = std::move(stored)] {
                      return VerifyPassword(password, stored);
                  },
                  [account = std::move(account)](bool match) {
                      // Both failures give the same "1". The `account` test is needed whatever the
                      // comparison said, since there is no sign-in data to read without it.
                      if (!account || !match)
                          return Text("1");
                      // "^" ends the account part of the reply, so it cannot stand inside it.
                      const SignIn &s = account->signIn;
                      return Text(std::to_string(s.points) + '|' + SanitizeField(s.alipay) + '^'
                                  + s.code);
                  },
                  std::move(respond));
        return std::nullopt;
    }
    case Action::Register:
        // Answers a taken name without spending time on hashing. It cannot settle the matter,
        // because another request for the same name may finish while this one is being hashed; the
        // result of Register decides.
        if (m_store.AccountExists(q->userName))
            return Text("1");
        OffThread([password = q->password] { return HashPassword(password); },
                  [this, name = q->userName, code = q->code](const PasswordHash &hash) {
                      return Text(m_store.Register(name, hash, code, kNewAccountPoints) ? "0" : "1");
                  },
                  std::move(respond));
        return std::nullopt;
    }
    return BadRequest("unknown action");
}

Reply Router::Buy(std::string_view target)
{
    std::string why;
    const auto q = ParseBuyTarget(target, &why);
    if (!q)
        return BadRequest(why);
    const auto item = m_store.FindItem(q->item);
    // Applies the same test as the item lookup in Service, since a link can be opened without a
    // lookup or after the rate has changed.
    if (!item || item->rateTenths <= 0) {
        Reply reply = Page(404, "没有这个返款宝贝", "这个链接没有对应的返款宝贝，请回到软件重新查询。");
        reply.note = "no rebate item";
        return reply;
    }
    // Runs for each accepted GET, so opening the same link twice calls RecordPurchase twice.
    m_store.RecordPurchase(q->code, *item);
    // The item name goes in unescaped because Page escapes the whole message; escaping it here too
    // would show entities to the reader.
    return Page(200, "购买已记录",
                "您通过返款链接购买的宝贝“" + item->name + "”已经记录。确认收货后，"
                "可在软件的“查看已购买的返款宝贝”中查看。");
}

Reply Router::ShortLink(std::string_view target)
{
    std::string why;
    const auto q = ParseShortLinkTarget(target, &why);
    const auto item = q ? m_store.FindItem(q->item) : std::nullopt;
    if (!item) {
        Reply reply = Page(404, "链接不存在", "这个分享链接没有对应的宝贝。");
        reply.note = q ? "no such item" : why;
        return reply;
    }
    // The address as the marketplace's short links hand it out, with share parameters of its own.
    const std::string address = "https://item.taobao.com/item.htm?id=" + std::to_string(item->id)
                                + "&ut_sk=1.x&sourceType=item";
    if (q->form == ShortLinkForm::Redirect) {
        Reply reply{302, "text/html; charset=utf-8", {}, {}, address};
        reply.body = "<a href=\"" + HtmlEscape(address) + "\">" + HtmlEscape(address) + "</a>\n";
        return reply;
    }
    const bool gbk = q->form == ShortLinkForm::GbkPage;
    std::string page = "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"";
    page += gbk ? "gbk" : "utf-8";
    page += "\"><title>";
    page += HtmlEscape(item->name);
    page += "</title></head>\n<body><p>正在打开淘宝……</p>\n<script>var url = '" + address
            + "'; location.replace(url);</script></body></html>\n";
    if (!gbk)
        return Reply{200, "text/html; charset=utf-8", std::move(page), {}};
    std::optional<std::string> encoded = Utf8ToGbk(page);
    if (!encoded)
        return InternalError("item name not in GBK");
    return Reply{200, "text/html; charset=gbk", std::move(*encoded), {}};
}

}  // namespace demo
