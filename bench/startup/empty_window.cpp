// An empty window of the main window's size that closes itself as soon as it has been painted:
// the baseline that bench/startup/run compares Pelorin's start-up with.
#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace {
class EmptyWindow final : public QWidget {
protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            QTimer::singleShot(0, this, &QWidget::close);
        }
        return QWidget::event(event);
    }

private:
    bool m_painted = false;
};
}  // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    EmptyWindow window;
    window.setFixedSize(619, 556);
    window.setWindowTitle(QStringLiteral("Empty"));
    window.show();
    return app.exec();
}
