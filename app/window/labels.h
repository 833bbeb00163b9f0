#pragma once
// The window's two kinds of label beyond plain text: links and value fields, with what
// assistive technology reads of them.
#include <QLabel>
#include <QString>

namespace pelorin {

// A label that acts as a link: blue, underlined, hand cursor, `clicked()` on a left click.
// It takes the keyboard focus only by Tab (a click does not move the focus away from the
// control that has it, as with the window's other labels); Space or Enter then activates it,
// and the link then stands inverted in the focus mark's colour. Assistive technology sees a link named by its
// accessible name (else its text) with a "Press" action, which a hidden or disabled link
// refuses.
class LinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit LinkLabel(QWidget *parent = nullptr);
    explicit LinkLabel(const QString &text, QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setUp();
    bool m_pressed = false;
};

// A label that shows a value: an item's name or price, the account indicator, the page
// information. Its accessible name (set in the layout) names the field; assistive technology
// reads the field name followed by the value shown (AccessibleValueName), so a value is never
// hidden behind a fixed name, and an empty value still has a name.
class ValueLabel : public QLabel {
    Q_OBJECT
public:
    explicit ValueLabel(QWidget *parent = nullptr);
    explicit ValueLabel(const QString &text, QWidget *parent = nullptr);

    // Hides QLabel::setText so that assistive technology hears of the new value (QLabel tells
    // it only when no accessible name is set). The window sets values through the typed
    // pointers of its layout, which reach this one.
    void setText(const QString &text);

private:
    void setUp();
};

// Registers the accessible interfaces of LinkLabel and ValueLabel. Idempotent; both classes
// call it when constructed, so it is in place before any of them can be asked for.
void InstallAccessibleInterfaces();

}  // namespace pelorin
