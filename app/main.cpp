// Program entry: application title and fonts, the top-level error handler, the main window
// and the event loop.
#include "Unit1.h"
#include "application.h"

#include <QIcon>
#include <QTimer>

namespace {

// Benchmarks: with PELORIN_EXIT_AFTER_SHOW=1 the window closes itself (through its ordinary
// close handler) as soon as it has been painted for the first time.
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

}  // namespace

int main(int argc, char *argv[])
{
    PelorinApplication app(argc, argv);
    Q_INIT_RESOURCE(resources);
    QApplication::setApplicationVersion(QStringLiteral(PELORIN_VERSION));
    InstallFontSubstitutions();
    QApplication::setFont(ApplicationDefaultFont());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/pelorin.png")));

    TForm1 form;
    CloseAfterFirstPaint closer;
    if (qEnvironmentVariableIntValue("PELORIN_EXIT_AFTER_SHOW") == 1)
        form.installEventFilter(&closer);
    form.show();
    return app.exec();
}
