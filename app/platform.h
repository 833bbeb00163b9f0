#pragma once
// Seams between the window and the desktop it runs on. Each is a small interface with one
// production implementation; tests substitute recording fakes (tests/app/fakes.h).
#include <QByteArray>
#include <QFont>
#include <QLabel>
#include <QString>

enum class MessageIcon { Warning, Information, Error };

// A box with a text, a title, an icon and a single OK button, modal to the whole application.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual void show(MessageIcon icon, const QString &title, const QString &text) = 0;
};

class QtMessageBoxes final : public MessageBoxes {
public:
    void show(MessageIcon icon, const QString &title, const QString &text) override;
};

// Opens a web page in the user's default browser. The result is not reported: a page that
// cannot be opened simply does not open.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // `url` is the address as composed; bytes that a URL cannot carry raw are already
    // percent-encoded where they need to be (GBK search words, for instance).
    virtual void open(const QByteArray &url) = 0;
};

class DesktopUrlOpener final : public UrlOpener {
public:
    void open(const QByteArray &url) override;
};

// A label that acts as a link: blue, underlined, hand cursor, `clicked()` on a left click.
// It takes the keyboard focus only by Tab (a click does not move the focus away from the
// control that has it, as with the window's other labels); Space or Enter then activates it,
// and a focus frame shows where the focus is. Assistive technology sees a link named by its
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

// What assistive technology reads for a value label named `fieldName` showing `shown`: the
// field name alone while nothing is shown; the value as it stands when it begins with the
// field name ("用户名：bob"); otherwise "field name：value" ("宝贝名称：袜子").
QString AccessibleValueName(const QString &fieldName, const QString &shown);

// Registers the accessible interfaces of LinkLabel and ValueLabel. Idempotent; both classes
// call it when constructed, so it is in place before any of them can be asked for.
void InstallAccessibleInterfaces();

// The window layouts name Windows font families ("宋体", "楷体_GB2312", "MS Sans Serif"); this
// maps them to the nearest free faces (AR PL UMing, AR PL UKai, DejaVu Sans) for the whole
// application. Call once after the application object exists.
void InstallFontSubstitutions();

// The application's default font: the window default ("MS Sans Serif", 11 pixels), set
// explicitly so that Chinese text never falls back to an arbitrary face.
QFont ApplicationDefaultFont();
