#include "router.h"

#include "query.h"
#include "store.h"

#include <exception>

namespace demo {

namespace {

Reply BadRequest(std::string why)
{
    return Reply{400, "text/plain; charset=utf-8", "bad request\n", std::move(why)};
}

Reply Text(std::string body)
{
    return Reply{200, "text/plain; charset=utf-8", std::move(body), {}};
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

std::string PurchaseListText(const std::vector<PurchaseRecord> &records, long long total)
{
    std::string out;
    for (const PurchaseRecord &r : records) {
        out += SanitizeField(r.name) + ',' + SanitizeField(r.ratio) + ',' + SanitizeField(r.cash)
               + ',' + (r.paid ? '1' : '0') + '|';
    }
    return out + std::to_string(total);
}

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

Router::Router(Store &store, std::string selfAddress)
    : m_store(store), m_self(std::move(selfAddress))
{
}

Reply Router::Handle(std::string_view method, std::string_view target)
{
    if (method != "GET")
        return BadRequest("method not allowed");
    if (target.size() > kMaxTargetBytes)
        return BadRequest("target too long");
    try {
        switch (RouteOf(target)) {
        case Route::Service:
            return Service(target);
        case Route::Buy:
            return Buy(target);
        case Route::Unknown:
            break;
        }
        Reply reply = Page(404, "页面不存在", "没有这个页面。");
        reply.note = "unknown path";
        return reply;
    } catch (const std::exception &e) {
        return Reply{500, "text/plain; charset=utf-8", "internal error\n", e.what()};
    }
}

Reply Router::Service(std::string_view target)
{
    std::string why;
    const auto q = ParseServiceTarget(target, &why);
    if (!q)
        return BadRequest(why);

    switch (q->action) {
    case Action::ShopInfo: {
        const auto id = ItemIdFromAddress(q->address);
        const auto item = id ? m_store.FindItem(*id) : std::nullopt;
        if (!item || item->rateTenths <= 0)
            return Text({});  // no rebate for this address
        const std::string link = "http://" + m_self + "/buy?item=" + std::to_string(item->id)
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
        m_store.FileWithdrawal(q->code, q->account, q->accountText);
        return Text("0");
    case Action::ChangeAccount:
        m_store.SetAlipayAccount(q->code, q->account, q->accountText);
        return Text("0");
    case Action::Login: {
        const auto signIn = m_store.Login(q->userName, q->password);
        if (!signIn)
            return Text("1");
        // "^" ends the account part of the reply, so it cannot stand inside the account.
        return Text(std::to_string(signIn->points) + '|' + SanitizeField(signIn->alipay) + '^'
                    + signIn->code);
    }
    case Action::Register:
        return Text(m_store.Register(q->userName, q->password, q->code, kNewAccountPoints) ? "0"
                                                                                          : "1");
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
    if (!item || item->rateTenths <= 0) {
        Reply reply = Page(404, "没有这个返款宝贝", "这个链接没有对应的返款宝贝，请回到软件重新查询。");
        reply.note = "no rebate item";
        return reply;
    }
    m_store.RecordPurchase(q->code, *item);
    return Page(200, "购买已记录",
                "您通过返款链接购买的宝贝“" + item->name + "”已经记录。确认收货后，"
                "可在软件的“查看已购买的返款宝贝”中查看。");
}

}  // namespace demo
