#pragma once
// Benchmarks: with PELORIN_EXIT_AFTER_SHOW=1 the main window closes itself (through its
// ordinary close handler) as soon as it has been painted for the first time; the references
// of bench/startup close theirs the same way. Install on the window as an event filter.
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

namespace pelorin {

class CloseAfterFirstPaint final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_done) {
            m_done = true;
            auto *window = static_cast<QWidget *>(watched);
            QTimer::singleShot(0, window, [window] { window->close(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_done = false;
};

}  // namespace pelorin
