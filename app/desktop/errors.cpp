#include "desktop/errors.h"

namespace pelorin {

AppError::AppError(const QString &text) : std::runtime_error(text.toStdString()) {}

QString AppError::text() const { return QString::fromUtf8(what()); }

namespace errors {

QString NoticeTitle() { return QStringLiteral("提示信息"); }

QString TopLevelText(const QString &text)
{
    // Compares character codes: "failed!" stays as it is, since "!" (0x21) sorts before "."
    // (0x2E), while a final "k" (0x6B) gets the stop.
    if (!text.isEmpty() && text.back() > QLatin1Char('.'))
        return text + QLatin1Char('.');
    return text;
}

QString TextOf(const std::exception &error)
{
    if (const auto *app = dynamic_cast<const AppError *>(&error))
        return app->text();
    return QString::fromUtf8(error.what());
}

void ShowTopLevelError(MessageBoxes &boxes, const QString &text)
{
    boxes.show(MessageIcon::Error, QString::fromLatin1(ApplicationTitle), TopLevelText(text));
}

bool Guard(MessageBoxes &boxes, const std::function<void()> &step)
{
    try {
        step();
        return true;
    } catch (const std::exception &error) {
        // An exception from the box itself is not caught here and reaches Guard's caller.
        ShowTopLevelError(boxes, TextOf(error));
    } catch (...) {
        ShowTopLevelError(boxes, QStringLiteral("Unknown error"));
    }
    return false;
}

void UndoOnThrow(const std::function<void()> &step, const std::function<void()> &undo)
{
    try {
        step();
    } catch (...) {
        // Must not throw: a new exception would replace the one being passed on.
        undo();
        throw;
    }
}

void ShowNetworkFailure(MessageBoxes &boxes)
{
    boxes.show(MessageIcon::Warning, NoticeTitle(), QStringLiteral("网络连接失败，请检查网络连接是否正常。"));
}

void ShowRequestFailure(MessageBoxes &boxes, bool refused, const QString &refusedText)
{
    if (refused)
        boxes.show(MessageIcon::Warning, NoticeTitle(), refusedText);
    else
        ShowNetworkFailure(boxes);
}

void ShowUrlNotOpened(MessageBoxes &boxes, const QByteArray &url)
{
    boxes.show(MessageIcon::Warning, NoticeTitle(),
               QStringLiteral("无法打开浏览器。请复制下面的网址，粘贴到浏览器的地址栏中打开：\n")
                   + QString::fromUtf8(url));
}

QString ListLoadFailed() { return QStringLiteral("加载失败，请点击刷新列表重试"); }

QString LookupRefused() { return QStringLiteral("宝贝地址或填写的内容含有不能发送的字符，请检查后重试。"); }
QString AccountRefused() { return QStringLiteral("支付宝帐号含有不能发送的字符，请检查后重试。"); }
QString SignInRefused() { return QStringLiteral("用户名或密码含有不能发送的字符，请检查后重试。"); }
QString CodeRefused() { return QStringLiteral("本机的用户代码含有不能发送的字符，请重新登录后重试。"); }

}  // namespace errors

}  // namespace pelorin
