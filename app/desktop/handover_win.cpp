#include "desktop/handover_platform.h"

#include <QtGlobal>

QByteArray CurrentUserKey() { return qgetenv("USERNAME"); }
