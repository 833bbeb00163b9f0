#include "desktop/ownlook.h"

#include <QApplication>
#include <QChildEvent>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOption>
#include <QWidget>

namespace pelorin {

namespace {

// Gives widgets the own palette under the roles they set themselves, and does the same for
// every widget added to them later (an item editor, a menu), before the style sheet reaches it.
class OwnLookKeeper final : public QObject {
public:
    using QObject::QObject;

    void keep(QWidget *widget)
    {
        const QPalette own = OwnPalette();
        const QPalette set = widget->palette();
        QPalette kept = set.resolve(own);
        // (resolve() hands back the other palette's colours as set by nobody when this one
        // has none set)
        kept.setResolveMask(set.resolveMask() | own.resolveMask());
        widget->setPalette(kept);
        widget->installEventFilter(this);
    }

    // `widget` and all it holds already (a page built apart and then added to the tabs).
    void keepAll(QWidget *widget)
    {
        keep(widget);
        for (QWidget *inside : widget->findChildren<QWidget *>())
            keep(inside);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded) {
            QObject *child = static_cast<QChildEvent *>(event)->child();
            if (child->isWidgetType())
                keepAll(static_cast<QWidget *>(child));
        }
        return QObject::eventFilter(watched, event);
    }
};

// The desktop's style with the own focus marks drawn over it.
class FocusMarkStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        switch (element) {
        case PE_FrameFocusRect:
            // Buttons, tabs, the lists' current rows and the links, once the keyboard moved
            // the focus in their window (a click shows where it lands by itself).
            if (option->state.testFlag(State_KeyboardFocusChange))
                drawMark(option->rect, option->palette, painter);
            return;
        case PE_FrameLineEdit:
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            // An edit box shows the focus whichever way it came, as the style does.
            if (option->state.testFlag(State_HasFocus))
                drawMark(option->rect, option->palette, painter);
            return;
        default:
            QProxyStyle::drawPrimitive(element, option, painter, widget);
        }
    }

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        QProxyStyle::drawControl(element, option, painter, widget);
        // A button's own outline is all most styles show of its focus; the mark goes just
        // inside its edge, clear of the caption.
        if (element == CE_PushButton && option->state.testFlag(State_HasFocus) &&
            option->state.testFlag(State_KeyboardFocusChange))
            drawMark(option->rect.adjusted(1, 1, -1, -1), option->palette, painter);
    }

private:
    static void drawMark(const QRect &rect, const QPalette &palette, QPainter *painter)
    {
        if (rect.width() < 4 || rect.height() < 4)
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(Qt::NoPen);
        painter->setBrush(FocusMarkColour(palette));
        // Two pixels inside the edge, all round, so that nothing beside the control hides it.
        const QRegion ring = QRegion(rect).subtracted(QRegion(rect.adjusted(2, 2, -2, -2)));
        for (const QRect &part : ring)
            painter->drawRect(part);
        painter->restore();
    }
};

// Gives the application the focus marks over the style it has, once.
void InstallFocusMarks()
{
    static QPointer<QStyle> installed;
    if (installed && QApplication::style() == installed)
        return;
    // The desktop's own style underneath, made afresh by name: the application owns and
    // deletes the one it replaces.
    auto *style = new FocusMarkStyle(QApplication::style()->name());
    installed = style;
    QApplication::setStyle(style);
}

}  // namespace

QColor FocusMarkColour(const QPalette &palette)
{
    const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
    return palette.color(QPalette::Active, QPalette::Window).lightness() >= 128 ? highlight.darker(200)
                                                                                 : highlight.lighter(200);
}

QPalette OwnPalette()
{
    // A light grey face with black text on white boxes, as the windows were designed.
    struct Role {
        QPalette::ColorRole role;
        QRgb normal;
        QRgb disabled;
    };
    static const Role roles[] = {
        {QPalette::WindowText, 0xff000000, 0xffbebebe},
        {QPalette::Button, 0xffefefef, 0xffefefef},
        {QPalette::Light, 0xffffffff, 0xffffffff},
        {QPalette::Midlight, 0xffcacaca, 0xffcacaca},
        {QPalette::Dark, 0xff9f9f9f, 0xffbebebe},
        {QPalette::Mid, 0xffb8b8b8, 0xffb8b8b8},
        {QPalette::Text, 0xff000000, 0xffbebebe},
        {QPalette::BrightText, 0xffffffff, 0xffffffff},
        {QPalette::ButtonText, 0xff000000, 0xffbebebe},
        {QPalette::Base, 0xffffffff, 0xffefefef},
        {QPalette::Window, 0xffefefef, 0xffefefef},
        {QPalette::Shadow, 0xff767676, 0xffb1b1b1},
        {QPalette::Highlight, 0xff308cc6, 0xff919191},
        {QPalette::HighlightedText, 0xffffffff, 0xffffffff},
        {QPalette::Link, 0xff0000ff, 0xff0000ff},
        {QPalette::LinkVisited, 0xffff00ff, 0xffff00ff},
        {QPalette::AlternateBase, 0xfff7f7f7, 0xfff7f7f7},
        {QPalette::ToolTipBase, 0xffffffdc, 0xffffffdc},
        {QPalette::ToolTipText, 0xff000000, 0xff000000},
        {QPalette::PlaceholderText, 0x80000000, 0x80000000},
    };
    QPalette palette;
    for (const Role &r : roles) {
        palette.setColor(QPalette::Active, r.role, QColor::fromRgba(r.normal));
        palette.setColor(QPalette::Inactive, r.role, QColor::fromRgba(r.normal));
        palette.setColor(QPalette::Disabled, r.role, QColor::fromRgba(r.disabled));
    }
    return palette;
}

void KeepOwnLook(QWidget &window)
{
    InstallFocusMarks();
    (new OwnLookKeeper(&window))->keepAll(&window);
}

}  // namespace pelorin
