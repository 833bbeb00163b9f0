#pragma once
// Qt's own texts in the shopper's language: the buttons of the message boxes (确定) and the
// edit boxes' context menu (剪切, 复制, 粘贴, 全选), and the language of the console texts. The
// program's window texts are Chinese already and are not translated.
class QLocale;
class QString;
class QTranslator;

namespace pelorin {

// Installs Qt's translation for the first of `locale`'s UI languages that `folder` has one
// for (qtbase_zh_CN.qm for zh_CN, qtbase_zh_TW.qm for zh_TW, ...). Returns the translator,
// owned by the application, or null when there is none (Qt's English texts stay).
QTranslator *InstallQtTranslations(const QLocale &locale, const QString &folder);

// The same for the system's UI languages, from the folder Qt's translations are installed in.
QTranslator *InstallQtTranslations();

// Whether the program's own texts for the console (the command line's help and errors) are
// Chinese: when the first of `locale`'s UI languages is Chinese. Elsewhere they are English,
// as are Qt's own texts there.
bool ConsoleSpeaksChinese(const QLocale &locale);

}  // namespace pelorin
