#pragma once
// The fourth tab: rebate-only searches of the marketplace and of its mall. Nothing is sent to
// the service here: each search opens one page in the browser.
#include <QList>
#include <QWidget>

namespace Ui {
class SearchTab;
}

namespace pelorin {

class Session;

class SearchTab final : public QWidget {
    Q_OBJECT
public:
    SearchTab(Session &session, QWidget *parent = nullptr);
    ~SearchTab() override;

    void searchTaobao();  // the marketplace search for the words in the box
    void searchMall();    // the mall search for them
    // The controls in the order Tab visits them.
    QList<QWidget *> tabStops() const;

private:
    Ui::SearchTab *m_ui;
    Session &m_session;
};

}  // namespace pelorin
