// The fourth tab's rebate-only marketplace searches and the bottom row's links to the service's
// web pages. Nothing is sent to the service here: each handler opens one page in the browser.
#include "Unit1.h"

#include "ui_Unit1.h"

#include "service/protocol.h"
#include "service/text.h"

namespace {

// The search words as the marketplace reads them: their GBK bytes, every byte except the
// unreserved ASCII characters (letters, digits, - . _ ~) as %XX. So "&", "#", "+", "%" and "="
// stay part of the words and cannot end them or change the fixed parameters behind them.
QByteArray SearchWords(const QString &words)
{
    return pelorin::GbkForm(words).toPercentEncoding();
}

QByteArray SearchUrl(const AppEnvironment &env, const QString &words)
{
    return "http://" + env.searchHost + "/browse/search_auction.htm?q=" + SearchWords(words) +
           "&pid=" + env.affiliatePid + "&search_type=auction&commend=all&at_topsearch=1";
}

// The service's own pages use the service's scheme; the marketplace keeps its own.
QByteArray ServicePage(const AppEnvironment &env, const char *path)
{
    return pelorin::ServiceOrigin(env.serviceHost) + path;
}

}  // namespace

void TForm1::Button5Click() { urls().open(SearchUrl(environment(), ui->bbsearch->text())); }

void TForm1::Button6Click()
{
    // The marketplace's mall of shops only.
    urls().open(SearchUrl(environment(), ui->bbsearch->text()) + "&user_type=1");
}

void TForm1::lblwebClick() { urls().open(ServicePage(environment(), "/")); }

void TForm1::lbllyClick() { urls().open(ServicePage(environment(), "/ly.aspx")); }

void TForm1::lbljfhlClick() { urls().open(ServicePage(environment(), "/jfgift.aspx")); }
