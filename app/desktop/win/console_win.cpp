#include "desktop/console.h"

#include <QCoreApplication>
#include <cstdio>
#include <windows.h>

namespace pelorin {

namespace {

bool g_outputReachesStarter = false;  // stdout and stderr lead to the starter's console or files

// Whether `handle` leads somewhere: a file, a pipe or a console handed over by the starter.
bool Leads(HANDLE handle)
{
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

}  // namespace

void UseStartingConsole()
{
    const bool outLeads = Leads(GetStdHandle(STD_OUTPUT_HANDLE));
    const bool errLeads = Leads(GetStdHandle(STD_ERROR_HANDLE));
    if (outLeads && errLeads) {
        g_outputReachesStarter = true;  // redirected, or a console of its own
        return;
    }
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return;  // started from the desktop: boxes it is
    // The streams that led nowhere write to the joined console from now on.
    if (!outLeads && std::freopen("CONOUT$", "w", stdout))
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (!errLeads && std::freopen("CONOUT$", "w", stderr))
        std::setvbuf(stderr, nullptr, _IONBF, 0);
    g_outputReachesStarter = true;
}

void TellStarter(const QString &text, bool isError)
{
    if (g_outputReachesStarter) {
        std::fputs(text.toLocal8Bit().constData(), isError ? stderr : stdout);
        std::fflush(isError ? stderr : stdout);
        return;
    }
    const QString title = QCoreApplication::applicationName();
    MessageBoxW(nullptr, reinterpret_cast<const wchar_t *>(text.utf16()),
                reinterpret_cast<const wchar_t *>(title.utf16()),
                MB_OK | MB_SETFOREGROUND | (isError ? MB_ICONERROR : MB_ICONINFORMATION));
}

}  // namespace pelorin
