// A Qt generic plugin, "firstpaint", for the start-up benchmark and the package check: loaded
// into a program by QT_PLUGIN_PATH=<build>/plugins QT_QPA_GENERIC_PLUGINS=firstpaint, it closes
// the first top-level window as soon as that has been painted (itself or any control in it: a
// window covered by its controls gets no paint of its own), through the window's ordinary
// close handler. The program itself knows nothing of it.
#include <QCoreApplication>
#include <QEvent>
#include <QGenericPlugin>
#include <QTimer>
#include <QWidget>

namespace pelorin {
namespace {

class CloseAfterFirstPaint final : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_done && event->type() == QEvent::Paint && watched->isWidgetType()) {
            m_done = true;
            QWidget *window = static_cast<QWidget *>(watched)->window();
            QTimer::singleShot(0, window, [window] { window->close(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_done = false;
};

}  // namespace

class FirstPaintPlugin final : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "firstpaint.json")
public:
    QObject *create(const QString &, const QString &) override
    {
        auto *closer = new CloseAfterFirstPaint;  // Qt deletes what a generic plugin made
        QCoreApplication::instance()->installEventFilter(closer);
        return closer;
    }
};

}  // namespace pelorin

#include "firstpaint.moc"
