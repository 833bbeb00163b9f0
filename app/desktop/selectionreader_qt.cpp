// macOS: the pasteboard is read through Qt, on the window's thread.
#include "desktop/selectionreader_platform.h"

std::unique_ptr<NativeSelections> MakeNativeSelections() { return nullptr; }
