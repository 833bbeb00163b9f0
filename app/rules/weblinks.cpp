#include "rules/weblinks.h"

#include "service/protocol.h"
#include "service/text.h"

namespace pelorin::weblinks {

QByteArray SearchUrl(const QByteArray &searchHost, const QByteArray &affiliatePid, const QString &words)
{
    // GBK conversion comes first because the escaping works on bytes; "a&b" becomes "a%26b".
    return "http://" + searchHost + "/browse/search_auction.htm?q=" + pelorin::GbkForm(words).toPercentEncoding() +
           "&pid=" + affiliatePid + "&search_type=auction&commend=all&at_topsearch=1";
}

QByteArray MallSearchUrl(const QByteArray &searchHost, const QByteArray &affiliatePid, const QString &words)
{
    // SearchUrl's result ends inside the query, so another parameter can simply be appended.
    return SearchUrl(searchHost, affiliatePid, words) + "&user_type=1";
}

QByteArray ServicePage(const QByteArray &serviceSetting, const char *path)
{
    // The service's own pages use the service's scheme; the marketplace keeps its own.
    return pelorin::ServiceOrigin(serviceSetting) + path;
}

bool IsWebAddress(const QString &link)
{
    return link.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           link.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

}  // namespace pelorin::weblinks
