#pragma once
// Errors that reach the application's top-level handler, and the texts of the boxes every
// feature shares.
#include <QString>
#include <stdexcept>

// An error whose text is shown as it stands by the top-level handler.
class AppError : public std::runtime_error {
public:
    explicit AppError(const QString &text);
    QString text() const;
};

namespace errors {

// The application title: the taskbar's name for the program and the top-level box's title.
inline constexpr const char *ApplicationTitle = "Pelorin";

// The top-level box's text: a "." is appended when the last character sorts after "." in
// character order, so "Disk full" gets one and a text ending in ")" or "." gets none.
QString TopLevelText(const QString &text);

// The text of whatever was thrown (for AppError its text, otherwise what() as UTF-8).
QString TextOf(const std::exception &error);

// The one box that reports any failed service request.
QString NetworkFailureTitle();  // 提示信息
QString NetworkFailureText();   // 网络连接失败，请检查网络连接是否正常。

}  // namespace errors
