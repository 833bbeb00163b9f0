#pragma once
// The message-box seam: the production boxes here, recording fakes in the tests.
#include <QPointer>
#include <QString>
#include <QWidget>

namespace pelorin {

enum class MessageIcon { Warning, Information, Error };

// A box with a text, a title, an icon and a single OK button, modal to the whole application;
// or one that asks, with two buttons.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual void show(MessageIcon icon, const QString &title, const QString &text) = 0;
    // Asks whether to go on with a step that loses something: true when the shopper pressed
    // `proceed`; `stay` (the default button, also Esc and the title bar's close) keeps things
    // as they are.
    virtual bool ask(MessageIcon icon, const QString &title, const QString &text, const QString &proceed,
                     const QString &stay) = 0;
};

// Real boxes, each placed over the window it belongs to (`owner`: the main window or the
// dialog that raises them), whichever window is active when it is raised: a reply may come in
// after the shopper switched to another program. Without an owner (before any window exists)
// a box stands over the active window, if any.
class QtMessageBoxes final : public MessageBoxes {
public:
    explicit QtMessageBoxes(QWidget *owner = nullptr) : m_owner(owner) {}
    void show(MessageIcon icon, const QString &title, const QString &text) override;
    bool ask(MessageIcon icon, const QString &title, const QString &text, const QString &proceed,
             const QString &stay) override;

private:
    QWidget *parent() const;  // the window the box stands over
    QPointer<QWidget> m_owner;
};

}  // namespace pelorin
