#pragma once
// The purchased-items tab's reply handling, apart from the request that fetched it.
#include <QString>

class TForm1;

namespace purchases {

// Shows one getlist reply for page form.curpage in ListView1, the page label and the page
// buttons, and marks the list loaded. Throws AppError for a bad record or a bad total, with
// the window left as the list's rules say (see purchases.cpp).
void ShowPurchasedPage(TForm1 &form, const QString &replyText);

}  // namespace purchases
