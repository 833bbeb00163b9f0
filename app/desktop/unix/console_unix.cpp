#include "desktop/console.h"

#include <cstdio>

namespace pelorin {

void UseStartingConsole() {}

void TellStarter(const QString &text, bool isError)
{
    std::fputs(qPrintable(text), isError ? stderr : stdout);
    std::fflush(isError ? stderr : stdout);
}

}  // namespace pelorin
