#include "desktop/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace pelorin {

QTranslator *InstallQtTranslations(const QLocale &locale, const QString &folder)
{
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    return translator;
}

QTranslator *InstallQtTranslations()
{
    return InstallQtTranslations(QLocale::system(), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

}  // namespace pelorin
