#pragma once
// The first tab: looking up an item's rebate and buying through the rebate link.
#include <QList>
#include <QString>
#include <QWidget>

namespace Ui {
class LookupTab;
}

namespace pelorin {

class Session;
struct ServiceReply;

class LookupTab final : public QWidget {
    Q_OBJECT
public:
    LookupTab(Session &session, QWidget *parent = nullptr);
    ~LookupTab() override;

    // Looks up the item in the address box at the service.
    void lookUpItem();
    // Opens the rebate link of the item shown in the browser.
    void openBuyLink();
    // An item address from outside (the command line, another start, a drop, the clipboard):
    // the item's own address is placed into the address box and looked up as lookUpItem
    // looks up what was pasted there. Text with no item address in it is placed as it is and
    // refused. The tab asks to be shown first (showRequested).
    void lookUpAddress(const QString &address);

    // A lookup waits for its reply.
    bool lookingUp() const { return m_lookingUp; }
    // The address as the box shows it.
    QString address() const;
    // Where the focus rests on this tab: Enter presses nothing there.
    QWidget *restingFocus() const;
    // The controls in the order Tab visits them.
    QList<QWidget *> tabStops() const;

    // The rebate link of the item shown.
    const QString &buyUrl() const { return m_buyUrl; }

signals:
    void showRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyShopInfo(const ServiceReply &reply);
    void restoreLookupButton();
    void showWrongAddress();

    Ui::LookupTab *m_ui;
    Session &m_session;
    QString m_buyUrl;
    bool m_lookingUp = false;
    bool m_lookupTookFocus = false;  // the lookup moved the focus off the button for its wait
};

}  // namespace pelorin
