#pragma once
// Rows of the window's two report lists (purchased items, withdrawal requests), and the texts
// of the errors a malformed list reply reports.
#include <QList>
#include <QString>
#include <QStringList>

class QTreeWidget;
class QTreeWidgetItem;

namespace pelorin {

namespace listrows {

// Appends a row (or, with `atTop`, inserts it above all others) showing `columns` in order.
// The user may edit a row's first column in place; the other columns are read-only.
QTreeWidgetItem *AddRow(QTreeWidget *list, const QStringList &columns, bool atTop = false);
// Appends rows, each shown and editable as with AddRow.
void AppendRows(QTreeWidget *list, const QList<QStringList> &rows);

// The top-level error texts of a list reply that cannot be shown completely.
QString IndexOutOfBounds(int index);       // List index out of bounds (<index>)
QString NotAnInteger(const QString &text);  // '<text>' is not a valid integer value

}  // namespace listrows

}  // namespace pelorin
