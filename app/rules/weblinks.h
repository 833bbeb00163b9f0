#pragma once
// The web pages the program opens in the browser: the marketplace's rebate-only searches, the
// service's own pages, and which links from the service may be opened at all.
#include <QByteArray>
#include <QString>

namespace pelorin::weblinks {

// The marketplace search for `words` among rebate items, on `searchHost` with the affiliate
// id `affiliatePid`. The words go as their GBK bytes, every byte except the unreserved ASCII
// characters (letters, digits, - . _ ~) as %XX, so "&", "#", "+", "%" and "=" stay part of the
// words and cannot end them or change the fixed parameters behind them.
QByteArray SearchUrl(const QByteArray &searchHost, const QByteArray &affiliatePid, const QString &words);

// The same search in the marketplace's mall of shops only.
QByteArray MallSearchUrl(const QByteArray &searchHost, const QByteArray &affiliatePid, const QString &words);

// One of the service's own pages (`path` starts with "/"), with the service's scheme.
QByteArray ServicePage(const QByteArray &serviceSetting, const char *path);

// Whether `link` is a web address (http or https, in any case): the only links from the
// service that are handed to the desktop, never a local file or another program's scheme.
bool IsWebAddress(const QString &link);

}  // namespace pelorin::weblinks
