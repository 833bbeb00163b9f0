// Program entry: application title and fonts, the top-level error handler, the main window
// and the event loop.
#include "Unit1.h"
#include "application.h"
#include "firstpaint.h"
#include "handover.h"

#include <QCommandLineParser>
#include <QIcon>
#include <QTimer>
#include <cstdio>

namespace {

// Brings the window (or the dialog open in front of it) to the front for the shopper who
// started the program again.
void BringForward(QWidget &window)
{
    if (window.isMinimized())
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.raise();
    // X11 ignores a request for the focus stamped earlier than the last change of focus, and
    // the program stamps it with the time of the last event it saw, which may be long ago. A
    // change of a property of the window brings a fresh time from the server first.
    const QString title = window.windowTitle();
    window.setWindowTitle(title + QLatin1Char(' '));
    window.setWindowTitle(title);
    QTimer::singleShot(100, &window, [&window] {
        window.activateWindow();
        if (QWidget *modal = QApplication::activeModalWidget()) {
            modal->raise();
            modal->activateWindow();
        }
    });
}

void PrintError(const QString &text)
{
    std::fprintf(stderr, "pelorin: %s\n", qPrintable(text));
}

}  // namespace

int main(int argc, char *argv[])
{
    PelorinApplication app(argc, argv);
    Q_INIT_RESOURCE(resources);
    QApplication::setApplicationVersion(QStringLiteral(PELORIN_VERSION));

    // pelorin [ADDRESS]: the item address to look up, as a desktop passes a link ("%u").
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Looks up the rebate of a Taobao item."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("ADDRESS"),
                                 QStringLiteral("Address of the item to look up."),
                                 QStringLiteral("[ADDRESS]"));
    parser.process(app);
    if (parser.positionalArguments().size() > 1) {
        PrintError(QStringLiteral("give at most one item address"));
        return 1;
    }
    const QString address = parser.positionalArguments().value(0);

    // One window per shopper and display: a program already running takes the address, and
    // this start ends before it reads or writes any setting.
    HandOver handOver(HandOver::SessionServerName());
    switch (handOver.start(address)) {
    case HandOver::Outcome::HandedOver:
        return 0;
    case HandOver::Outcome::Failed:
        PrintError(handOver.errorText());
        return 1;
    case HandOver::Outcome::Alone:
        PrintError(QStringLiteral("later starts cannot reach this window: ") + handOver.errorText());
        break;
    case HandOver::Outcome::Listening:
        break;
    }

    InstallFontSubstitutions();
    QApplication::setFont(ApplicationDefaultFont());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/pelorin.png")));

    // Typed values go to the service in their GBK form; without a converter every Chinese
    // character would go as "?", so the program does not start at all.
    {
        QtMessageBoxes boxes;
        if (const int status = CheckTextConversion(pelorin::GbkConverterInUse(), boxes))
            return status;
    }

    TForm1 form;
    CloseAfterFirstPaint closer;
    if (qEnvironmentVariableIntValue("PELORIN_EXIT_AFTER_SHOW") == 1)
        form.installEventFilter(&closer);
    QObject::connect(&handOver, &HandOver::received, &form, [&form](const QString &handed) {
        BringForward(form);
        if (!handed.isEmpty())
            form.ReceiveAddress(handed);
    });
    form.show();
    if (!address.isEmpty())
        QTimer::singleShot(0, &form, [&form, address] { form.ReceiveAddress(address); });
    return app.exec();
}
