#include "window/searchtab.h"

#include "ui_searchtab.h"

#include "rules/weblinks.h"
#include "window/session.h"

namespace pelorin {

SearchTab::SearchTab(Session &session, QWidget *parent)
    : QWidget(parent), m_ui(new Ui::SearchTab), m_session(session)
{
    m_ui->setupUi(this);
    connect(m_ui->taobaoSearchButton, &QPushButton::clicked, this, m_session.guardedSlot(this, &SearchTab::searchTaobao));
    connect(m_ui->mallSearchButton, &QPushButton::clicked, this, m_session.guardedSlot(this, &SearchTab::searchMall));
}

SearchTab::~SearchTab() { delete m_ui; }

QList<QWidget *> SearchTab::tabStops() const
{
    return {m_ui->searchEdit, m_ui->taobaoSearchButton, m_ui->mallSearchButton};
}

void SearchTab::searchTaobao()
{
    m_session.openUrl(weblinks::SearchUrl(m_session.searchHost(), m_session.affiliatePid(), m_ui->searchEdit->text()));
}

void SearchTab::searchMall()
{
    m_session.openUrl(
        weblinks::MallSearchUrl(m_session.searchHost(), m_session.affiliatePid(), m_ui->searchEdit->text()));
}

}  // namespace pelorin
