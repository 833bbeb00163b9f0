// Another program's clipboard or drag, for the checks that run on a real X11 display: it
// offers TEXT as plain text and answers a request for it at once, after a delay, or never, as
// a hung program or a stuck clipboard bridge does. (A Wayland compositor takes the clipboard
// only with a serial of an input event, which a desktop without input devices never gives;
// the Wayland checks stop wl-copy instead.)
//
//   clipboard_owner copy MODE TEXT   takes the clipboard, prints "owner ready" once it holds it
//   clipboard_owner select MODE TEXT as copy, for X11's selection (the middle click's paste)
//   clipboard_owner drag MODE TEXT   shows a window titled "drag source" at (0, 600), 200 x 120
//                                    pixels; a mouse press on it starts a drag of TEXT (as
//                                    text, and as a link when TEXT is one); prints "drag
//                                    source ready" once it is shown
// MODE: "now", "never", or a delay in milliseconds. Every request it answers or takes is
// printed as "asked <format>", so a check can see that it was asked. It runs until killed.
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QThread>
#include <QUrl>
#include <QWidget>
#include <cstdio>

namespace {

// Plain text whose contents are handed out only after `delayMs` (-1: never).
class SlowText final : public QMimeData {
public:
    SlowText(QString text, int delayMs) : m_text(std::move(text)), m_delayMs(delayMs) {}

    QStringList formats() const override
    {
        QStringList formats{QStringLiteral("text/plain")};
        if (m_text.startsWith(QLatin1String("http")))
            formats.prepend(QStringLiteral("text/uri-list"));
        return formats;
    }
    bool hasFormat(const QString &format) const override { return formats().contains(format); }

protected:
    QVariant retrieveData(const QString &format, QMetaType) const override
    {
        std::printf("asked %s\n", qPrintable(format));
        std::fflush(stdout);
        if (m_delayMs < 0) {
            for (;;)  // a hung program: the request is never answered
                QThread::sleep(3600);
        }
        QThread::msleep(static_cast<unsigned long>(m_delayMs));
        if (format == QLatin1String("text/uri-list"))
            return QVariant::fromValue(QList<QVariant>{QUrl(m_text)});
        return m_text;
    }

private:
    QString m_text;
    int m_delayMs;
};

class DragSource final : public QWidget {
public:
    DragSource(QString text, int delayMs) : m_text(std::move(text)), m_delayMs(delayMs)
    {
        setWindowTitle(QStringLiteral("drag source"));
        setGeometry(0, 600, 200, 120);  // below the checks' windows
    }

protected:
    void mousePressEvent(QMouseEvent *) override
    {
        auto *drag = new QDrag(this);
        drag->setMimeData(new SlowText(m_text, m_delayMs));
        drag->exec(Qt::CopyAction | Qt::LinkAction);
        std::printf("drag ended\n");
        std::fflush(stdout);
    }

private:
    QString m_text;
    int m_delayMs;
};

int Usage()
{
    std::fprintf(stderr, "usage: clipboard_owner copy|select|drag now|never|MILLISECONDS TEXT\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return Usage();
    const QString &mode = args.at(2);
    bool number = false;
    const int delayMs = mode == QLatin1String("now")     ? 0
                        : mode == QLatin1String("never") ? -1
                                                         : mode.toInt(&number);
    if (delayMs < 0 ? mode != QLatin1String("never") : (mode != QLatin1String("now") && !number))
        return Usage();

    if (args.at(1) == QLatin1String("drag")) {
        DragSource source(args.at(3), delayMs);
        source.show();
        std::printf("drag source ready\n");
        std::fflush(stdout);
        return app.exec();
    }
    const bool select = args.at(1) == QLatin1String("select");
    if (!select && args.at(1) != QLatin1String("copy"))
        return Usage();

    QGuiApplication::clipboard()->setMimeData(new SlowText(args.at(3), delayMs),
                                              select ? QClipboard::Selection : QClipboard::Clipboard);
    std::printf("owner ready\n");
    std::fflush(stdout);
    return app.exec();
}
