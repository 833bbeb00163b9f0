// Program entry: application title and fonts, the top-level error handler, the main window
// and the event loop.
#include "desktop/application.h"
#include "desktop/console.h"
#include "desktop/fonts.h"
#include "desktop/handover/handover.h"
#include "desktop/messageboxes.h"
#include "desktop/placement.h"
#include "desktop/translations.h"
#include "window/mainwindow.h"

#include <QCommandLineParser>
#include <QIcon>
#include <QTimer>

namespace pelorin {
namespace {

void PrintError(const QString &text)
{
    TellStarter(QStringLiteral("pelorin: ") + text + QLatin1Char('\n'), true);
}

}  // namespace
}  // namespace pelorin

int main(int argc, char *argv[])
{
    using namespace pelorin;
    // --help, --version and start-up errors go to the console this start was typed in.
    UseStartingConsole();
    PelorinApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(PELORIN_VERSION));

    // pelorin [ADDRESS]: the item address to look up, as a desktop passes a link ("%u").
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Looks up the rebate of a Taobao item."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("ADDRESS"),
                                 QStringLiteral("Address of the item to look up."),
                                 QStringLiteral("[ADDRESS]"));
    // Not QCommandLineParser::process(): on Windows it would show these texts in a box even
    // when the program was started from a console or a script.
    if (!parser.parse(QApplication::arguments())) {
        PrintError(parser.errorText());
        return 1;
    }
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        TellStarter(parser.helpText(), false);
        return 0;
    }
    if (parser.isSet(version)) {
        TellStarter(QApplication::applicationName() + QLatin1Char(' ') + QApplication::applicationVersion() +
                        QLatin1Char('\n'),
                    false);
        return 0;
    }
    if (parser.positionalArguments().size() > 1) {
        PrintError(QStringLiteral("give at most one item address"));
        return 1;
    }
    const QString address = parser.positionalArguments().value(0);

    // One window per shopper and display: a program already running takes the address, and
    // this start ends before it reads or writes any setting.
    QString noPrivateFolder;
    HandOver handOver(HandOver::SessionServerName(&noPrivateFolder));
    switch (handOver.start(address, ActivationTokenOfStart())) {
    case HandOver::Outcome::HandedOver:
        return 0;
    case HandOver::Outcome::Failed:
        PrintError(handOver.errorText());
        return 1;
    case HandOver::Outcome::Alone:
        // Another user's program in the way is the shopper's business; the rest is for a log.
        if (handOver.takenByOtherUser())
            QtMessageBoxes().show(MessageIcon::Warning, QStringLiteral("Pelorin"), HandOver::TakenText());
        else
            PrintError(QStringLiteral("later starts cannot reach this window: ") +
                       (noPrivateFolder.isEmpty() ? handOver.errorText() : noPrivateFolder));
        break;
    case HandOver::Outcome::Listening:
        break;
    }

    // Qt's own texts (OK, the edit boxes' menu) in the desktop's language, as beside a Chinese
    // Windows' own; the program's texts are Chinese whatever the language.
    InstallQtTranslations();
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

    LeaveActivationToTheCompositor();
    MainWindow form;
    QObject::connect(&handOver, &HandOver::received, &form,
                     [&form](const QString &handed, const QString &activationToken) {
        BringForward(form, activationToken);
        if (!handed.isEmpty())
            form.receiveAddress(handed);
    });
    form.show();
    if (!address.isEmpty())
        QTimer::singleShot(0, &form, [&form, address] { form.receiveAddress(address); });
    return app.exec();
}
