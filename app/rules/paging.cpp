#include "rules/paging.h"

namespace pelorin::paging {

int PageCount(int records)
{
    if (records <= RecordsPerPage)
        return 1;
    // A remainder adds a page: 41 records give 2 + 1 = 3.
    return records / RecordsPerPage + (records % RecordsPerPage != 0 ? 1 : 0);
}

PageButtons ButtonsFor(int page, int pages)
{
    // Tested before page == 1, which would enable next on a sole page.
    if (pages == 1)
        return {false, false};
    if (page == 1)
        return {false, true};
    if (page == pages)
        return {true, false};
    return {true, true};
}

QString PageInfoText(int records, int page, int pages)
{
    return QStringLiteral("共%1条记录，第%2页，共%3页").arg(records).arg(page).arg(pages);
}

}  // namespace pelorin::paging
