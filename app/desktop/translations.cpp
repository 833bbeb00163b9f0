#include "desktop/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QStringList>
#include <QTranslator>

namespace pelorin {

QTranslator *InstallQtTranslations(const QLocale &locale, const QString &folder)
{
    // The application object must exist by now, since it becomes the parent that owns the
    // translator.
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

bool ConsoleSpeaksChinese(const QLocale &locale)
{
    const QStringList languages = locale.uiLanguages();
    return !languages.isEmpty() && QLocale(languages.first()).language() == QLocale::Chinese;
}

}  // namespace pelorin
