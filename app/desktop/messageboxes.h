#pragma once
// The message-box seam: the production boxes here, recording fakes in the tests.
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
