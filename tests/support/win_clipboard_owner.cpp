// Another program's clipboard on Windows, for the checks that run the window on a real
// desktop: it takes the clipboard with TEXT as Unicode text and hands it over at once, after a
// delay, or never, as a hung program does.
//
//   win_clipboard_owner MODE TEXT [TIMES [HEAD]]
// MODE "now": the text is on the clipboard at once. Any other MODE copies with delayed
// rendering (nothing is on the clipboard until a program asks for it): "never" leaves every
// request unanswered (the window's thread sleeps), a number of milliseconds answers after that
// long. It prints "owner ready" once it holds the clipboard, "asked" for each request Windows
// sends it, and runs until killed. With TIMES the clipboard holds HEAD (if given) and then TEXT
// so many times (longer than a command line may be).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

int g_delayMs = -1;  // -1: never
std::wstring g_text;

HGLOBAL TextData()
{
    const size_t bytes = (g_text.size() + 1) * sizeof(wchar_t);
    HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!data)
        return nullptr;
    std::memcpy(GlobalLock(data), g_text.c_str(), bytes);
    GlobalUnlock(data);
    return data;
}

LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_RENDERFORMAT) {
        std::printf("asked\n");
        std::fflush(stdout);
        if (g_delayMs < 0) {
            for (;;)  // a hung program: the request is never answered
                Sleep(INFINITE);
        }
        Sleep(DWORD(g_delayMs));
        if (wParam == CF_UNICODETEXT)
            SetClipboardData(CF_UNICODETEXT, TextData());
        return 0;
    }
    if (message == WM_RENDERALLFORMATS)
        return 0;  // what was never rendered goes with this program
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: win_clipboard_owner now|never|MILLISECONDS TEXT [TIMES [HEAD]]\n");
        return 2;
    }
    const std::wstring mode = argv[1];
    const bool now = mode == L"now";
    if (!now && mode != L"never")
        g_delayMs = int(std::wcstol(argv[1], nullptr, 10));
    const long times = argc > 3 ? std::wcstol(argv[3], nullptr, 10) : 1;
    if (argc > 4)
        g_text = argv[4];
    for (long i = 0; i < times; ++i)
        g_text += argv[2];

    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = OwnerProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"PelorinTestClipboardOwner";
    if (!RegisterClassW(&windowClass))
        return 1;
    HWND window = CreateWindowW(windowClass.lpszClassName, L"clipboard owner", WS_OVERLAPPED, 0, 0, 10, 10,
                                nullptr, nullptr, windowClass.hInstance, nullptr);
    if (!window)
        return 1;
    bool taken = false;
    for (int attempt = 0; attempt < 100 && !taken; ++attempt) {
        if (OpenClipboard(window)) {
            // With no data (delayed rendering) SetClipboardData returns none either.
            if (EmptyClipboard())
                SetClipboardData(CF_UNICODETEXT, now ? TextData() : nullptr);
            taken = IsClipboardFormatAvailable(CF_UNICODETEXT);
            CloseClipboard();
        } else {
            Sleep(50);
        }
    }
    if (!taken)
        return 1;
    std::printf("owner ready\n");
    std::fflush(stdout);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
