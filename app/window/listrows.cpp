#include "window/listrows.h"

#include "desktop/errors.h"
#include "service/client.h"
#include "window/session.h"

#include <QLabel>
#include <QStyledItemDelegate>
#include <QTreeWidget>

namespace pelorin {

namespace listrows {

namespace {

// Opens an editor for the first column only.
class FirstColumnEditor final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        if (index.column() != 0)
            return nullptr;
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
};

void AllowFirstColumnEdit(QTreeWidget *list)
{
    // Repeated calls keep the delegate already there. The list is made its parent so that it gets
    // deleted with the list, because setItemDelegate takes no ownership.
    if (!dynamic_cast<FirstColumnEditor *>(list->itemDelegate()))
        list->setItemDelegate(new FirstColumnEditor(list));
}

// The new item belongs to no list yet; the caller must insert it, and the tree then owns it.
QTreeWidgetItem *NewRow(const QStringList &columns)
{
    auto *item = new QTreeWidgetItem(columns);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    return item;
}

}  // namespace

QTreeWidgetItem *AddRow(QTreeWidget *list, const QStringList &columns, bool atTop)
{
    AllowFirstColumnEdit(list);
    QTreeWidgetItem *item = NewRow(columns);
    if (atTop)
        list->insertTopLevelItem(0, item);
    else
        list->addTopLevelItem(item);
    return item;
}

void AppendRows(QTreeWidget *list, const QList<QStringList> &rows)
{
    AllowFirstColumnEdit(list);
    QList<QTreeWidgetItem *> items;
    items.reserve(rows.size());
    for (const QStringList &columns : rows)
        items.append(NewRow(columns));
    list->addTopLevelItems(items);  // one insertion: a long page fills in a single update
}

QString IndexOutOfBounds(int index)
{
    return QStringLiteral("List index out of bounds (%1)").arg(index);
}

QString NotAnInteger(const QString &text)
{
    const QString message = QStringLiteral("'%1' is not a valid integer value").arg(text);
    // The top-level box has always shown such a text up to its first NUL character.
    return message.left(message.indexOf(QChar(u'\0')));
}

namespace {

// The panel's text as its layout gives it, kept while the panel says that a load failed.
constexpr char LoadingTextProperty[] = "pelorinLoadingText";

void ShowPanelText(QLabel *panel, const QString &text)
{
    panel->setText(text);
    panel->setAccessibleName(text);
    panel->show();
}

}  // namespace

void ShowLoadingPanel(QLabel *panel)
{
    if (!panel->property(LoadingTextProperty).isValid())
        panel->setProperty(LoadingTextProperty, panel->text());
    ShowPanelText(panel, panel->property(LoadingTextProperty).toString());
}

void Load(Session &session, QObject *context, QLabel *panel, QTreeWidget *list, quint64 &newest,
          const ServiceRequest &request, std::function<void(const QString &)> show,
          std::function<void()> failed)
{
    ShowLoadingPanel(panel);
    list->clear();
    // The buttons stay usable during a load; a load started while another waits replaces it,
    // so the list always ends up showing what was asked for last.
    const quint64 load = ++newest;
    session.client().ServiceGet(request, context, [&session, panel, load, &newest, show, failed](const ServiceReply &reply) {
        if (load != newest)
            return;  // superseded: a newer load of this list is on its way
        session.guarded([&] {
            if (!reply.ok) {
                // An empty list alone would read as "nothing there": it says the load failed
                // and how to try again until a load succeeds.
                ShowPanelText(panel, errors::ListLoadFailed());
                if (failed)
                    failed();
                session.showRequestFailure(reply, errors::CodeRefused());
                return;
            }
            show(reply.text);
        });
    });
}

}  // namespace listrows

}  // namespace pelorin
