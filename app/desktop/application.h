#pragma once
// The application object and the checks made before the window exists.
#include "desktop/messageboxes.h"

#include "service/text.h"

#include <QApplication>

namespace pelorin {

// The last resort of the top-level error handler: an exception that escapes an event handler
// is shown in the error box (title "Pelorin", error icon) and the event loop goes on. Handlers
// normally catch their own errors through errors::Guard. With a GTK desktop theme, GTK is kept
// off the accessibility bus: the process is there once, as Qt's application with the windows.
class PelorinApplication final : public QApplication {
public:
    // `boxes` null: real message boxes.
    PelorinApplication(int &argc, char **argv, MessageBoxes *boxes = nullptr);
    ~PelorinApplication() override;

    bool notify(QObject *receiver, QEvent *event) override;

private:
    MessageBoxes *m_boxes;
    QtMessageBoxes m_ownBoxes;
};

// Start-up check of the conversion that every typed value goes through on its way to the
// service. Without a GBK converter it shows why the program cannot run (error box titled
// "Pelorin") and returns the exit status 1; otherwise it returns 0 and shows nothing.
int CheckTextConversion(pelorin::GbkConverter converter, MessageBoxes &boxes);

}  // namespace pelorin
