#pragma once
// Whether this (Windows) test program runs under Wine, whose socket layer and certificate
// checks differ from a real Windows in ways a few cases must allow for (each says how).
#ifdef _WIN32
#include <windows.h>
#endif

namespace pelorin {

inline bool UnderWine()
{
#ifdef _WIN32
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

}  // namespace pelorin
