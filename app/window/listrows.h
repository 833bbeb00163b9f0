#pragma once
// Rows of the window's two report lists (purchased items, withdrawal requests), and the texts
// of the errors a malformed list reply reports.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class QLabel;
class QObject;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace pelorin {

class Session;
struct ServiceRequest;

namespace listrows {

// Loads a list: shows `panel`, empties `list` and fetches `request`; `show` applies a good reply
// (what escapes it reaches the top-level box). A failure is reported, `failed` (optional) runs
// and the panel stays up saying errors::ListLoadFailed() until the next load. The newest
// load of a list wins: each load takes the next number of `newest`, and a reply whose number
// is no longer the newest is dropped unseen. `context` (the tab) owns `newest`, and its end
// abandons the reply.
void Load(Session &session, QObject *context, QLabel *panel, QTreeWidget *list, quint64 &newest,
          const ServiceRequest &request, std::function<void(const QString &)> show,
          std::function<void()> failed = {});
// Shows `panel` with the text its layout gave it (after a failed load said otherwise).
void ShowLoadingPanel(QLabel *panel);

// Appends a row (or, with `atTop`, inserts it above all others) showing `columns` in order.
// The user may edit a row's first column in place; the other columns are read-only.
QTreeWidgetItem *AddRow(QTreeWidget *list, const QStringList &columns, bool atTop = false);
// Appends rows, each shown and editable as with AddRow.
void AppendRows(QTreeWidget *list, const QList<QStringList> &rows);

// The top-level error texts of a list reply that cannot be shown completely.
QString IndexOutOfBounds(int index);       // List index out of bounds (<index>)
QString NotAnInteger(const QString &text);  // '<text>' is not a valid integer value, up to a NUL

}  // namespace listrows

}  // namespace pelorin
