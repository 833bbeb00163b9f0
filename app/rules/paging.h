#pragma once
// Page arithmetic of the purchased-items list: the service delivers twenty records to a page
// and reports the total; the window shows where the user is and which page buttons apply.
#include <QString>

namespace pelorin::paging {

inline constexpr int RecordsPerPage = 20;

// 1 for twenty records or fewer (also for a zero or negative total), otherwise the pages
// needed for `records` at twenty to a page.
int PageCount(int records);

struct PageButtons {
    bool prev = false;
    bool next = false;
    bool operator==(const PageButtons &) const = default;
};

// One page: neither button. First page: only "next". Last page: only "prev". Anything else,
// including a page outside 1..pages that a failed load left behind: both.
PageButtons ButtonsFor(int page, int pages);

// "共<records>条记录，第<page>页，共<pages>页", decimal numbers.
QString PageInfoText(int records, int page, int pages);

}  // namespace pelorin::paging
