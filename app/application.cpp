/*
 * Wraps Qt's event delivery so that an exception escaping an event handler becomes an error box
 * and the event loop keeps running.
 */
#include "application.h"

#include "errors.h"

PelorinApplication::PelorinApplication(int &argc, char **argv, MessageBoxes *boxes)
    : QApplication(argc, argv), m_boxes(boxes ? boxes : &m_ownBoxes)
{
    setApplicationName(QString::fromLatin1(errors::ApplicationTitle));
}

PelorinApplication::~PelorinApplication() = default;

bool PelorinApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        showError(errors::TextOf(error));
    } catch (...) {
        showError(QStringLiteral("Unknown error"));
    }
    return false;
}

void PelorinApplication::showError(const QString &text)
{
    // A second exception, thrown while the box is shown, would escape from notify()'s own catch
    // block, so it ends here.
    try {
        m_boxes->show(MessageIcon::Error, QString::fromLatin1(errors::ApplicationTitle),
                      errors::TopLevelText(text));
    } catch (...) {
        // Nothing sensible is left to report it with.
    }
}
