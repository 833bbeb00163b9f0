/*
 * Carries message text through standard exceptions as UTF-8 and turns it back into a QString for
 * display.
 */
#include "errors.h"

AppError::AppError(const QString &text) : std::runtime_error(text.toStdString()) {}

QString AppError::text() const { return QString::fromUtf8(what()); }

namespace errors {

QString TopLevelText(const QString &text)
{
    // back() needs a non-empty text. A closing 。 (U+3002) sorts after "." (U+002E) and gains one
    // too; "!" (U+0021) does not.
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

QString NetworkFailureTitle() { return QStringLiteral("提示信息"); }

QString NetworkFailureText() { return QStringLiteral("网络连接失败，请检查网络连接是否正常。"); }

}  // namespace errors
