#include "desktop/urlopener.h"

#include <QDesktopServices>
#include <QUrl>

namespace pelorin {

bool DesktopUrlOpener::open(const QByteArray &url)
{
    // On Linux this is whether the desktop's opener (xdg-open) could be started.
    return QDesktopServices::openUrl(QUrl::fromEncoded(url, QUrl::TolerantMode));
}

}  // namespace pelorin
