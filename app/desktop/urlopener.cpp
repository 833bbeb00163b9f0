/*
 * Hands an encoded address to the desktop, ignoring openUrl's result.
 */
#include "desktop/urlopener.h"

#include <QDesktopServices>
#include <QUrl>

void DesktopUrlOpener::open(const QByteArray &url)
{
    QDesktopServices::openUrl(QUrl::fromEncoded(url, QUrl::TolerantMode));
}
