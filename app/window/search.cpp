// The fourth tab's rebate-only marketplace searches and the bottom row's links to the service's
// web pages. Nothing is sent to the service here: each handler opens one page in the browser.
#include "mainwindow.h"

#include "ui_mainwindow.h"

#include "rules/weblinks.h"

namespace pelorin {

void MainWindow::searchTaobao()
{
    urls().open(weblinks::SearchUrl(m_session->searchHost(), m_session->affiliatePid(), m_ui->searchEdit->text()));
}

void MainWindow::searchMall()
{
    urls().open(weblinks::MallSearchUrl(m_session->searchHost(), m_session->affiliatePid(), m_ui->searchEdit->text()));
}

void MainWindow::openHomePage() { urls().open(weblinks::ServicePage(m_session->serviceHost(), "/")); }

void MainWindow::openFeedbackPage() { urls().open(weblinks::ServicePage(m_session->serviceHost(), "/ly.aspx")); }

void MainWindow::openGiftsPage() { urls().open(weblinks::ServicePage(m_session->serviceHost(), "/jfgift.aspx")); }

}  // namespace pelorin
