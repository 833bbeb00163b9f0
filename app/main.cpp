// Program entry: the command line, application title and fonts, the top-level error handler,
// the main window and the event loop.
#include "desktop/application.h"
#include "desktop/console.h"
#include "desktop/errors.h"
#include "desktop/fonts.h"
#include "desktop/handover/handover.h"
#include "desktop/messageboxes.h"
#include "desktop/placement.h"
#include "desktop/translations.h"
#include "window/mainwindow.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QIcon>
#include <QLocale>
#include <QTimer>

namespace pelorin {
namespace {

void PrintError(const QString &text)
{
    TellStarter(QStringLiteral("pelorin: ") + text + QLatin1Char('\n'), true);
}

// pelorin [ADDRESS]: the item address to look up, as a desktop passes a link ("%u"). The texts
// are in the desktop's language: the program's own here, Qt's from its translations, which must
// be installed before the parser is made.
class CommandLine {
public:
    CommandLine() : m_chinese(ConsoleSpeaksChinese(QLocale::system()))
    {
        m_parser.setApplicationDescription(m_chinese ? QStringLiteral("查看淘宝宝贝能返款多少。")
                                                     : QStringLiteral("Looks up the rebate of a Taobao item."));
        m_parser.addHelpOption();
        m_parser.addVersionOption();
        if (m_chinese)
            m_parser.addPositionalArgument(QStringLiteral("宝贝地址"), QStringLiteral("要查看的淘宝宝贝地址。"),
                                           QStringLiteral("[宝贝地址]"));
        else
            m_parser.addPositionalArgument(QStringLiteral("ADDRESS"), QStringLiteral("Address of the item to look up."),
                                           QStringLiteral("[ADDRESS]"));
    }

    // Reads the application's arguments; false when they are not understood.
    bool parse() { return m_parser.parse(QCoreApplication::arguments()); }

    // After parse(): prints the usage or the version when asked for and returns true.
    bool answerHelpOrVersion() const
    {
        if (m_parser.isSet(QStringLiteral("help")) || m_parser.isSet(QStringLiteral("help-all"))) {
            TellStarter(m_parser.helpText(), false);
            return true;
        }
        if (m_parser.isSet(QStringLiteral("version"))) {
            TellStarter(QCoreApplication::applicationName() + QLatin1Char(' ') +
                            QCoreApplication::applicationVersion() + QLatin1Char('\n'),
                        false);
            return true;
        }
        return false;
    }

    // After parse(): the address given, or a message and false when there is more than one.
    bool address(QString *address) const
    {
        const QStringList given = m_parser.positionalArguments();
        if (given.size() > 1) {
            PrintError(m_chinese ? QStringLiteral("最多只能给出一个宝贝地址") : QStringLiteral("give at most one item address"));
            return false;
        }
        *address = given.value(0);
        return true;
    }

    QString errorText() const { return m_parser.errorText(); }

private:
    bool m_chinese;
    QCommandLineParser m_parser;
};

// --help and --version are answered before the window system is reached, so they work where
// there is none (a console without a display). Returns true when one was answered. Arguments
// not understood here are left to the full start, where Qt has taken its own (-platform ...).
bool AnswerBeforeWindows(int &argc, char **argv)
{
    QCoreApplication console(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(errors::ApplicationTitle));
    QCoreApplication::setApplicationVersion(QStringLiteral(PELORIN_VERSION));
    InstallQtTranslations();
    CommandLine commandLine;
    return commandLine.parse() && commandLine.answerHelpOrVersion();
}

}  // namespace
}  // namespace pelorin

int main(int argc, char *argv[])
{
    using namespace pelorin;
    // --help, --version and start-up errors go to the console this start was typed in.
    UseStartingConsole();
    if (AnswerBeforeWindows(argc, argv))
        return 0;
    PelorinApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(PELORIN_VERSION));
    // Qt's own texts (OK, the edit boxes' menu, the command line's) in the desktop's language,
    // as beside a Chinese Windows' own; the program's window texts are Chinese whatever the
    // language.
    InstallQtTranslations();

    // Not QCommandLineParser::process(): on Windows it would show these texts in a box even
    // when the program was started from a console or a script.
    CommandLine commandLine;
    if (!commandLine.parse()) {
        PrintError(commandLine.errorText());
        return 1;
    }
    if (commandLine.answerHelpOrVersion())
        return 0;
    QString address;
    if (!commandLine.address(&address))
        return 1;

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
