// The fourth tab's rebate-only marketplace searches and the bottom row's links to the service's
// web pages. Nothing is sent to the service here: each handler opens one page in the browser.
#include "Unit1.h"

#include "ui_Unit1.h"

#include "rules/weblinks.h"

void TForm1::Button5Click()
{
    urls().open(weblinks::SearchUrl(m_env.searchHost, m_env.affiliatePid, ui->bbsearch->text()));
}

void TForm1::Button6Click()
{
    urls().open(weblinks::MallSearchUrl(m_env.searchHost, m_env.affiliatePid, ui->bbsearch->text()));
}

void TForm1::lblwebClick() { urls().open(weblinks::ServicePage(m_env.serviceHost, "/")); }

void TForm1::lbllyClick() { urls().open(weblinks::ServicePage(m_env.serviceHost, "/ly.aspx")); }

void TForm1::lbljfhlClick() { urls().open(weblinks::ServicePage(m_env.serviceHost, "/jfgift.aspx")); }
