#include "window/session.h"

#include "desktop/errors.h"

#include <QApplication>
#include <QWidget>

namespace pelorin {

Session::Session(const AppEnvironment &environment, QWidget *window)
    : QObject(window), m_env(environment)
{
    if (!m_env.boxes) {
        m_ownBoxes = std::make_unique<QtMessageBoxes>(window);
        m_env.boxes = m_ownBoxes.get();
    }
    if (!m_env.urls) {
        m_ownUrls = std::make_unique<DesktopUrlOpener>();
        m_env.urls = m_ownUrls.get();
    }
    if (!m_env.settings) {
        m_ownSettings = std::make_unique<QtSettingsStore>();
        m_env.settings = m_ownSettings.get();
    }
    m_client = new ServiceClient(this, m_env.serviceOptions);
    connect(m_client, &ServiceClient::pendingChanged, this, &Session::showBusy);
}

Session::~Session() { showBusy(0); }

void Session::showBusy(int pendingRequests)
{
    const bool busy = pendingRequests > 0;
    if (busy == m_busyCursor)
        return;
    m_busyCursor = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QApplication::restoreOverrideCursor();
}

void Session::changeAccount(const QString &code)
{
    m_installationCode = code;
    ++m_accountChanges;
    emit accountChanged();
}

void Session::guarded(const std::function<void()> &fn) const { errors::Guard(boxes(), fn); }

void Session::showTopLevelError(const QString &text) const { errors::ShowTopLevelError(boxes(), text); }

void Session::showNetworkFailure() const { errors::ShowNetworkFailure(boxes()); }

void Session::openUrl(const QByteArray &url) const
{
    if (!urls().open(url))
        errors::ShowUrlNotOpened(boxes(), url);
}

void Session::showRequestFailure(const ServiceReply &reply, const QString &refusedText) const
{
    errors::ShowRequestFailure(boxes(), reply.refused, refusedText);
}

}  // namespace pelorin
