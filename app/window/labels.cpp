#include "window/labels.h"

#include "desktop/ownlook.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTimer>

namespace pelorin {

namespace {

// What assistive technology reads for a value label named `fieldName` showing `shown`: the
// field name alone while nothing is shown; the value as it stands when it begins with the
// field name ("用户名：bob"); otherwise "field name：value" ("宝贝名称：袜子").
QString AccessibleValueName(const QString &fieldName, const QString &shown)
{
    if (shown.isEmpty())
        return fieldName;
    if (fieldName.isEmpty() || shown.startsWith(fieldName))
        return shown;
    return fieldName + QStringLiteral("：") + shown;
}

// A link as assistive technology sees it: role Link, named like the link, with a "Press"
// action next to the usual "SetFocus".
class LinkLabelAccessible final : public QAccessibleWidget {
public:
    explicit LinkLabelAccessible(LinkLabel *link) : QAccessibleWidget(link, QAccessible::Link) {}

    QString text(QAccessible::Text t) const override
    {
        QString text = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && text.isEmpty())
            text = static_cast<const QLabel *>(widget())->text();
        return text;
    }

    QStringList actionNames() const override
    {
        return QStringList(pressAction()) + QAccessibleWidget::actionNames();
    }

    QStringList keyBindingsForAction(const QString &actionName) const override
    {
        if (actionName == pressAction())
            return {QStringLiteral("Space"), QStringLiteral("Return")};
        return QAccessibleWidget::keyBindingsForAction(actionName);
    }

    void doAction(const QString &actionName) override
    {
        if (actionName != pressAction()) {
            QAccessibleWidget::doAction(actionName);
            return;
        }
        auto *link = static_cast<LinkLabel *>(widget());
        // A link that cannot be seen or used cannot be pressed either (the gift link while
        // signed out).
        if (!link->isEnabled() || !link->isVisible())
            return;
        // Later, from the event loop, as a button's click: the caller (a screen reader over
        // the accessibility bus) gets its answer before a handler opens a modal dialog.
        QTimer::singleShot(0, link, [link] { emit link->clicked(); });
    }
};

// A value label as assistive technology sees it: static text named "field name：value",
// with the value alone as its value.
class ValueLabelAccessible final : public QAccessibleWidget {
public:
    explicit ValueLabelAccessible(ValueLabel *label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override
    {
        const auto *label = static_cast<const QLabel *>(widget());
        switch (t) {
        case QAccessible::Name:
            return AccessibleValueName(label->accessibleName(), label->text());
        case QAccessible::Value:
            return label->text();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        return state;
    }
};

QAccessibleInterface *AccessibleInterfaceFor(const QString &className, QObject *object)
{
    // Asked once per class of the object's ancestry, most derived first.
    if (className == QLatin1String(LinkLabel::staticMetaObject.className())) {
        if (auto *link = qobject_cast<LinkLabel *>(object))
            return new LinkLabelAccessible(link);
    } else if (className == QLatin1String(ValueLabel::staticMetaObject.className())) {
        if (auto *label = qobject_cast<ValueLabel *>(object))
            return new ValueLabelAccessible(label);
    }
    return nullptr;
}

}  // namespace

void InstallAccessibleInterfaces()
{
    static const bool installed = [] {
        QAccessible::installFactory(&AccessibleInterfaceFor);
        return true;
    }();
    Q_UNUSED(installed);
}

LinkLabel::LinkLabel(QWidget *parent) : QLabel(parent) { setUp(); }

LinkLabel::LinkLabel(const QString &text, QWidget *parent) : QLabel(text, parent) { setUp(); }

void LinkLabel::setUp()
{
    InstallAccessibleInterfaces();
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setTextFormat(Qt::PlainText);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, Qt::blue);
    setPalette(p);
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
}

void LinkLabel::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent *event)
{
    const bool wasPressed = m_pressed;
    m_pressed = false;
    QLabel::mouseReleaseEvent(event);
    // Like a button: the click counts when the release happens over the label.
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void LinkLabel::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A held key opens one page (or one dialog), not one per repeat.
        if (!event->isAutoRepeat())
            emit clicked();
        event->accept();
        return;
    default:
        QLabel::keyPressEvent(event);
    }
}

void LinkLabel::paintEvent(QPaintEvent *)
{
    // The bottom row's links are exactly as high as their font, so the font's own underline,
    // one row below the glyphs, would be cut off at the label's edge. The text is drawn
    // without it and the underline is kept inside the label.
    QPainter painter(this);
    QFont plain = font();
    const bool underline = plain.underline();
    plain.setUnderline(false);
    painter.setFont(plain);
    const QFontMetrics metrics(plain, this);
    const QRect area = contentsRect();
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    const QRect textRect = style()->itemTextRect(metrics, area, align, isEnabled(), text());
    // With the focus the link stands inverted in the focus mark's colour: a ring round it
    // would cover its glyphs, which fill its height.
    QPalette colours = palette();
    if (hasFocus() && !text().isEmpty()) {
        painter.fillRect(textRect.adjusted(-3, 0, 3, 0) & rect(), FocusMarkColour(colours));
        colours.setColor(foregroundRole(), colours.color(QPalette::HighlightedText));
    }
    style()->drawItemText(&painter, area, align, colours, isEnabled(), text(), foregroundRole());
    if (underline && !text().isEmpty()) {
        const int thickness = qMax(1, metrics.lineWidth());
        const int y = qMin(textRect.top() + metrics.ascent() + metrics.underlinePos(), height() - thickness);
        painter.fillRect(QRect(textRect.left(), y, textRect.width(), thickness), colours.color(foregroundRole()));
    }
}

ValueLabel::ValueLabel(QWidget *parent) : QLabel(parent) { setUp(); }

ValueLabel::ValueLabel(const QString &text, QWidget *parent) : QLabel(text, parent) { setUp(); }

void ValueLabel::setUp() { InstallAccessibleInterfaces(); }

void ValueLabel::setText(const QString &text)
{
    if (text == QLabel::text())
        return;
    QLabel::setText(text);
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

}  // namespace pelorin
