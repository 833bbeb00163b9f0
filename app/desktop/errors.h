#pragma once
// Errors that reach the application's top-level handler, the one place that shows them, and
// the texts of the boxes every feature shares.
#include "desktop/messageboxes.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <stdexcept>

namespace pelorin {

// An error whose text is shown as it stands by the top-level handler.
class AppError : public std::runtime_error {
public:
    explicit AppError(const QString &text);
    QString text() const;
};

namespace errors {

// The application title: the taskbar's name for the program and the top-level box's title.
inline constexpr const char *ApplicationTitle = "Pelorin";

// The title of the boxes that report wrong input, failed requests and their outcomes.
QString NoticeTitle();  // 提示信息

// The top-level box's text: a "." is appended when the last character sorts after "." in
// character order, so "Disk full" gets one and a text ending in ")" or "." gets none.
QString TopLevelText(const QString &text);

// The text of whatever was thrown (for AppError its text, otherwise what() as UTF-8).
QString TextOf(const std::exception &error);

// The top-level error box for `text`: titled with the application title, error icon.
void ShowTopLevelError(MessageBoxes &boxes, const QString &text);

// Runs `step`; an exception escaping it is shown in the top-level error box and the program
// goes on. False when something was thrown.
bool Guard(MessageBoxes &boxes, const std::function<void()> &step);

// Runs `step`; when it throws, runs `undo` (a button put back as it was) and lets the
// exception go on.
void UndoOnThrow(const std::function<void()> &step, const std::function<void()> &undo);

// The one box that reports any failed service request: "网络连接失败，请检查网络连接是否正常。"
// titled "提示信息".
void ShowNetworkFailure(MessageBoxes &boxes);

// The box for a failed request: `refusedText` (titled "提示信息") when the request was not sent
// because of what the shopper's text would have done to it, the network box otherwise.
void ShowRequestFailure(MessageBoxes &boxes, bool refused, const QString &refusedText);

// The box for a web page no browser could be started for: titled "提示信息", its text ends
// with the address on a line of its own, to be copied (every box's text can be selected).
void ShowUrlNotOpened(MessageBoxes &boxes, const QByteArray &url);

// What a list shows after a load that failed, until a load succeeds.
QString ListLoadFailed();  // 加载失败，请点击刷新列表重试

// The refusal texts, one per place where shopper text goes into a request.
QString LookupRefused();   // 宝贝地址或填写的内容含有不能发送的字符，请检查后重试。
QString AccountRefused();  // 支付宝帐号含有不能发送的字符，请检查后重试。
QString SignInRefused();   // 用户名或密码含有不能发送的字符，请检查后重试。
QString CodeRefused();     // 本机的用户代码含有不能发送的字符，请重新登录后重试。

}  // namespace errors

}  // namespace pelorin
