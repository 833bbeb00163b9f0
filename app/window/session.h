#pragma once
// What the tabs, the account bar and the window share: the seams, the service client, the
// installation code in use and the account it stands for. A tab is given the session and
// hears from it when the account changed.
#include "desktop/messageboxes.h"
#include "desktop/settings/settingsstore.h"
#include "desktop/urlopener.h"

#include "pelorin/config.h"
#include "service/client.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QWidget;

namespace pelorin {

// What the window needs from outside. Null seams get the production implementation, owned by
// the session; tests pass fakes and a loopback service host.
struct AppEnvironment {
    MessageBoxes *boxes = nullptr;
    UrlOpener *urls = nullptr;
    SettingsStore *settings = nullptr;
    QByteArray serviceHost = PELORIN_SERVICE_HOST;   // rebate service: [http:// or https://]host[:port]
    QByteArray shortLinkBase = PELORIN_SHORT_LINK_BASE; // short links: http:// or https:// and host[:port]
    QByteArray searchHost = PELORIN_SEARCH_HOST;     // marketplace search host
    QByteArray affiliatePid = PELORIN_AFFILIATE_PID; // mm_<number>_0_0
    ServiceOptions serviceOptions;
};

class Session final : public QObject {
    Q_OBJECT
public:
    // `window` owns the session; the production message boxes stand over it.
    Session(const AppEnvironment &environment, QWidget *window);
    ~Session() override;

    MessageBoxes &boxes() const { return *m_env.boxes; }
    // Whether the boxes are the session's own (real boxes over the window) rather than given.
    bool ownsBoxes() const { return m_ownBoxes != nullptr; }
    UrlOpener &urls() const { return *m_env.urls; }
    SettingsStore &settings() const { return *m_env.settings; }
    ServiceClient &client() const { return *m_client; }
    const QByteArray &serviceHost() const { return m_env.serviceHost; }
    // Where the marketplace's short links are resolved (their path and query go there).
    const QByteArray &shortLinkBase() const { return m_env.shortLinkBase; }
    const QByteArray &searchHost() const { return m_env.searchHost; }
    const QByteArray &affiliatePid() const { return m_env.affiliatePid; }

    // The code sent with every request: this installation's, or the signed-in account's.
    const QString &installationCode() const { return m_installationCode; }
    void setInstallationCode(const QString &code) { m_installationCode = code; }

    // A sign-in or a sign-out: the requests go with `code` from now on, and whatever was
    // loaded for the account before is out of date (accountChanged).
    void changeAccount(const QString &code);
    // Sign-ins and sign-outs so far: a reply carries the number of its time along.
    quint64 accountChanges() const { return m_accountChanges; }

    // Runs `fn`; an exception escaping it is shown in the top-level error box (title
    // "Pelorin", error icon, the "." rule of errors::TopLevelText) and the program goes on.
    void guarded(const std::function<void()> &fn) const;
    // A slot for a control's signal: runs `handler` of `object`, guarded.
    template <class T>
    auto guardedSlot(T *object, void (T::*handler)()) const
    {
        return [this, object, handler] { guarded([object, handler] { (object->*handler)(); }); };
    }
    // While any request of the client waits, the cursor is busy (the dialogs' requests too:
    // they go through the same client).
    void showBusy(int pendingRequests);

    void showTopLevelError(const QString &text) const;
    void showNetworkFailure() const;
    // The box for a failed reply: `refusedText` when it was never sent (errors::ShowRequestFailure).
    void showRequestFailure(const ServiceReply &reply, const QString &refusedText) const;
    // Opens `url` in the browser; when none can be started, a box tells the shopper so and
    // shows the address, to be copied into a browser by hand.
    void openUrl(const QByteArray &url) const;

signals:
    void accountChanged();

private:
    AppEnvironment m_env;
    std::unique_ptr<MessageBoxes> m_ownBoxes;
    std::unique_ptr<UrlOpener> m_ownUrls;
    std::unique_ptr<SettingsStore> m_ownSettings;
    ServiceClient *m_client;  // owned (child object)
    QString m_installationCode;
    quint64 m_accountChanges = 0;
    bool m_busyCursor = false;  // the busy cursor is set over the application
};

}  // namespace pelorin
