#pragma once
// The URL-opener seam: the desktop's browser here, recording fakes in the tests.
#include <QByteArray>

namespace pelorin {

// Opens a web page in the user's default browser.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // `url` is the address as composed; bytes that a URL cannot carry raw are already
    // percent-encoded where they need to be (GBK search words, for instance).
    // False when no browser could be started for it.
    virtual bool open(const QByteArray &url) = 0;
};

class DesktopUrlOpener final : public UrlOpener {
public:
    bool open(const QByteArray &url) override;
};

}  // namespace pelorin
