#include "desktop/application.h"

#include "desktop/errors.h"

#include <QByteArray>

namespace pelorin {
namespace {

// A desktop theme of GTK (QT_QPA_PLATFORMTHEME=gtk3) initialises GTK inside the application
// object, and GTK then puts a second, empty application of this process on the accessibility
// bus beside Qt's, the one with the windows. GTK reads NO_AT_BRIDGE only then; the shopper's
// own value is put back right after, so the programs started from here (the browser) keep
// their bridge.
constexpr const char *GtkBridgeVariable = "NO_AT_BRIDGE";
bool g_hadGtkBridgeVariable = false;
QByteArray g_gtkBridgeVariable;

int &WithoutGtkBridge(int &argc)
{
    g_hadGtkBridgeVariable = qEnvironmentVariableIsSet(GtkBridgeVariable);
    g_gtkBridgeVariable = qgetenv(GtkBridgeVariable);
    qputenv(GtkBridgeVariable, "1");
    return argc;
}

void RestoreGtkBridgeVariable()
{
    if (g_hadGtkBridgeVariable)
        qputenv(GtkBridgeVariable, g_gtkBridgeVariable);
    else
        qunsetenv(GtkBridgeVariable);
}

}  // namespace

PelorinApplication::PelorinApplication(int &argc, char **argv, MessageBoxes *boxes)
    : QApplication(WithoutGtkBridge(argc), argv), m_boxes(boxes ? boxes : &m_ownBoxes)
{
    RestoreGtkBridgeVariable();
    setApplicationName(QString::fromLatin1(errors::ApplicationTitle));
}

PelorinApplication::~PelorinApplication() = default;

bool PelorinApplication::notify(QObject *receiver, QEvent *event)
{
    // Stays false when the handler throws, because the assignment in the lambda is then skipped.
    bool handled = false;
    try {
        errors::Guard(*m_boxes, [&] { handled = QApplication::notify(receiver, event); });
    } catch (...) {
        // The error box itself failed: nothing sensible is left to report it with.
    }
    return handled;
}

int CheckTextConversion(pelorin::GbkConverter converter, MessageBoxes &boxes)
{
    if (converter != pelorin::GbkConverter::None)
        return 0;
    boxes.show(MessageIcon::Error, QString::fromLatin1(errors::ApplicationTitle),
               QStringLiteral("本机缺少GBK（代码页936）文字转换，输入的中文无法正确发送给返款服务。"
                              "请安装带ICU的Qt后再运行本程序。程序即将退出。"));
    return 1;
}

}  // namespace pelorin
