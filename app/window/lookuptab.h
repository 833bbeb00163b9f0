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
class ShortLinkResolver;
struct ServiceReply;
namespace itemaddress {
struct MarketplaceLink;
}

class LookupTab final : public QWidget {
    Q_OBJECT
public:
    LookupTab(Session &session, QWidget *parent = nullptr);
    ~LookupTab() override;

    // Looks up the item in the address box at the service; a short link there is resolved
    // first (as lookUpAddress resolves one).
    void lookUpItem();
    // Opens the rebate link of the item shown in the browser.
    void openBuyLink();
    // A text from outside (the command line, another start, a drop, the clipboard): of its
    // first marketplace link, an item's own address is placed into the address box and looked
    // up as lookUpItem looks up what was pasted there; a short link is placed there and
    // resolved (the lookup button waits meanwhile), then its item is placed and looked up
    // alike. A short link still being resolved is dropped for the new text. Text with no
    // marketplace link in it is placed as it is and refused. The tab asks to be shown first
    // (showRequested).
    void lookUpAddress(const QString &text);

    // A lookup waits for its reply, or a short link for its item.
    bool lookingUp() const { return m_lookingUp; }
    // A short link is being resolved (a newer text from outside may replace it).
    bool resolving() const;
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
    // The lookup button waits (during a lookup and while a short link is resolved).
    void showWait();
    void restoreLookupButton();
    void showWrongAddress();
    void resolveShortLink(const itemaddress::MarketplaceLink &link);
    void applyResolvedItem(const QString &itemAddress);
    // A short link being resolved is dropped, and the button with it.
    void dropResolution();

    Ui::LookupTab *m_ui;
    Session &m_session;
    ShortLinkResolver *m_resolver;  // owned (child object)
    QString m_buyUrl;
    bool m_lookingUp = false;
    bool m_lookupTookFocus = false;  // the lookup moved the focus off the button for its wait
};

}  // namespace pelorin
