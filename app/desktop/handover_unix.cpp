#include "desktop/handover_platform.h"

#include <unistd.h>

QByteArray CurrentUserKey() { return QByteArray::number(static_cast<qulonglong>(::getuid())); }
