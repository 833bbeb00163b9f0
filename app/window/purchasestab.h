#pragma once
// The second tab: the rebate purchases the service recorded for the code in use, a page at a
// time, with their paid-out state.
#include "rules/paging.h"

#include <QList>
#include <QString>
#include <QWidget>

namespace Ui {
class PurchasesTab;
}

namespace pelorin {

class Session;

class PurchasesTab final : public QWidget {
    Q_OBJECT
public:
    PurchasesTab(Session &session, QWidget *parent = nullptr);
    ~PurchasesTab() override;

    // The tab became the current one: loads page 1 unless the list is loaded.
    void activate();
    // Fetches and shows the page last asked for.
    void load();
    void showPreviousPage();  // the page before, loaded
    void showNextPage();      // the page after, loaded
    void reload();            // page 1, loaded
    // Shows one getlist reply for the page last asked for (also called directly by a benchmark).
    void showPage(const QString &replyText);

    bool loaded() const { return m_loaded; }
    int page() const { return m_page; }  // the page last asked for, 1-based
    int pageCount() const { return m_pageCount; }
    int recordCount() const { return m_recordCount; }
    // The controls in the order Tab visits them.
    QList<QWidget *> tabStops() const;

private:
    // Enables the page buttons that apply; the focus stays on them.
    void showPageButtons(paging::PageButtons buttons);
    // The list belongs to the code it was loaded with: emptied as at start once the account
    // changed, and loads of the old code still on their way are dropped.
    void forgetAccount();

    Ui::PurchasesTab *m_ui;
    Session &m_session;
    bool m_loaded = false;
    int m_page = 0;
    int m_pageCount = 0;
    int m_recordCount = 0;
    quint64 m_newestLoad = 0;  // the newest load of the list (listrows::Load)
};

}  // namespace pelorin
