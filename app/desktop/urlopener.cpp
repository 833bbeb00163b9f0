#include "desktop/urlopener.h"

#include <QDesktopServices>
#include <QUrl>

namespace pelorin {

void DesktopUrlOpener::open(const QByteArray &url)
{
    QDesktopServices::openUrl(QUrl::fromEncoded(url, QUrl::TolerantMode));
}

}  // namespace pelorin
