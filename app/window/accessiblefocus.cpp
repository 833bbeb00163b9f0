#include "window/accessiblefocus.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFocusEvent>
#include <QHash>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>

namespace pelorin {

namespace {

// One tab of a tab bar: a page tab named by its text, selected when it is the current tab and
// focused only when, besides, the tab bar has the keyboard focus. Its Press action makes it
// the current tab.
class TabAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    TabAccessible(QTabBar *bar, int index) : m_bar(bar), m_index(index) {}

    bool isValid() const override { return m_bar && m_index < m_bar->count(); }
    QObject *object() const override { return nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_bar.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    void setText(QAccessible::Text, const QString &) override {}

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        switch (t) {
        case QAccessible::Name: {
            const QString name = m_bar->accessibleTabName(m_index);
            return name.isEmpty() ? QString(m_bar->tabText(m_index)).remove(QLatin1Char('&')) : name;
        }
        case QAccessible::Description:
            return m_bar->tabToolTip(m_index);
        default:
            return {};
        }
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        return m_bar->tabRect(m_index).translated(m_bar->mapToGlobal(QPoint(0, 0)));
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const QAccessible::State bar = parent()->state();
        const bool current = m_bar->currentIndex() == m_index;
        state.focusable = bar.focusable;
        state.focused = bar.focused && current;
        state.selectable = true;
        state.selected = current;
        state.disabled = bar.disabled || !m_bar->isTabEnabled(m_index);
        state.invisible = bar.invisible || !m_bar->isTabVisible(m_index);
        state.offscreen = bar.offscreen;
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
    void doAction(const QString &actionName) override
    {
        if (isValid() && actionName == pressAction())
            m_bar->setCurrentIndex(m_index);
    }

private:
    QPointer<QTabBar> m_bar;
    int m_index;
};

// A tab bar: a page tab list named by its current tab, its tabs first, then its scroll buttons.
class TabBarAccessible final : public QAccessibleWidget {
public:
    explicit TabBarAccessible(QTabBar *bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}
    ~TabBarAccessible() override
    {
        for (const QAccessible::Id id : std::as_const(m_tabs))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return bar()->count() + QAccessibleWidget::childCount(); }

    QAccessibleInterface *child(int index) const override
    {
        if (index < 0)
            return nullptr;
        if (index >= bar()->count())
            return QAccessibleWidget::child(index - bar()->count());
        if (const QAccessible::Id id = m_tabs.value(index))
            return QAccessible::accessibleInterface(id);
        auto *tab = new TabAccessible(bar(), index);
        m_tabs.insert(index, QAccessible::registerAccessibleInterface(tab));
        return tab;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child)
            return -1;
        for (auto tab = m_tabs.cbegin(); tab != m_tabs.cend(); ++tab) {
            if (QAccessible::accessibleInterface(tab.value()) == child)
                return tab.key() < bar()->count() ? tab.key() : -1;
        }
        const int widgetIndex = QAccessibleWidget::indexOfChild(child);
        return widgetIndex < 0 ? -1 : bar()->count() + widgetIndex;
    }

    QString text(QAccessible::Text t) const override
    {
        const QString text = QAccessibleWidget::text(t);
        if (t != QAccessible::Name || !text.isEmpty() || bar()->currentIndex() < 0)
            return text;
        const QString name = bar()->accessibleTabName(bar()->currentIndex());
        return name.isEmpty() ? QString(bar()->tabText(bar()->currentIndex())).remove(QLatin1Char('&')) : name;
    }

private:
    QTabBar *bar() const { return static_cast<QTabBar *>(widget()); }

    mutable QHash<int, QAccessible::Id> m_tabs;
};

// A tab widget, whose tab bar takes the focus for it: Qt reports it focused with its tab bar
// (QWidget::hasFocus follows the focus proxy); only the tab bar has the focus.
class TabWidgetAccessible final : public QAccessibleWidget {
public:
    explicit TabWidgetAccessible(QTabWidget *tabs) : QAccessibleWidget(tabs, QAccessible::Client) {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.focused = state.focused && QApplication::focusWidget() == widget();
        return state;
    }
};

QAccessibleInterface *FocusInterfaceFor(const QString &className, QObject *object)
{
    // Asked once per class of the object's ancestry, most derived first.
    auto *bar = qobject_cast<QTabBar *>(object);
    if (bar && className == QLatin1String(QTabBar::staticMetaObject.className()))
        return new TabBarAccessible(bar);
    auto *tabs = qobject_cast<QTabWidget *>(object);
    if (tabs && className == QLatin1String(QTabWidget::staticMetaObject.className()))
        return new TabWidgetAccessible(tabs);
    return nullptr;
}

// Puts a view's current cell aside while the focus is elsewhere.
class CurrentCellWithFocus final : public QObject {
public:
    explicit CurrentCellWithFocus(QAbstractItemView *view) : QObject(view), m_view(view)
    {
        view->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_view || !m_view->selectionModel())
            return false;
        if (event->type() == QEvent::FocusOut) {
            const QWidget *next = QApplication::focusWidget();
            const bool staysInside = next && m_view->isAncestorOf(next);
            if (static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason && !staysInside &&
                m_view->currentIndex().isValid()) {
                m_kept = m_view->currentIndex();
                m_view->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
            }
        } else if (event->type() == QEvent::FocusIn) {
            // Before the view's own focus-in, which would otherwise make its first row current.
            if (m_kept.isValid() && !m_view->currentIndex().isValid())
                m_view->selectionModel()->setCurrentIndex(m_kept, QItemSelectionModel::NoUpdate);
            m_kept = QPersistentModelIndex();
        }
        return false;
    }

private:
    QAbstractItemView *m_view;
    QPersistentModelIndex m_kept;
};

}  // namespace

void InstallFocusAccessibleInterfaces()
{
    static const bool installed = (QAccessible::installFactory(&FocusInterfaceFor), true);
    Q_UNUSED(installed);
}

void KeepCurrentCellWithFocus(QAbstractItemView *view) { new CurrentCellWithFocus(view); }

}  // namespace pelorin
