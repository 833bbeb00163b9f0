#pragma once
// The URL-opener seam: the desktop's browser here, recording fakes in the tests.
#include <QByteArray>

namespace pelorin {

// Opens a web page in the user's default browser. The result is not reported: a page that
// cannot be opened simply does not open.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // `url` is the address as composed; bytes that a URL cannot carry raw are already
    // percent-encoded where they need to be (GBK search words, for instance).
    virtual void open(const QByteArray &url) = 0;
};

class DesktopUrlOpener final : public UrlOpener {
public:
    void open(const QByteArray &url) override;
};

}  // namespace pelorin
