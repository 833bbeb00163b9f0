#include "desktop/application.h"

#include "desktop/errors.h"

namespace pelorin {

PelorinApplication::PelorinApplication(int &argc, char **argv, MessageBoxes *boxes)
    : QApplication(argc, argv), m_boxes(boxes ? boxes : &m_ownBoxes)
{
    setApplicationName(QString::fromLatin1(errors::ApplicationTitle));
}

PelorinApplication::~PelorinApplication() = default;

bool PelorinApplication::notify(QObject *receiver, QEvent *event)
{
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
