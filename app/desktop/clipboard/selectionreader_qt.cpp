// Windows and macOS: the system holds what is copied and hands it over itself, so Qt's own
// reads on the window's thread do not wait for another program to answer.
#include "desktop/clipboard/selectionreader_platform.h"

namespace pelorin {

std::unique_ptr<NativeSelections> MakeNativeSelections() { return nullptr; }

}  // namespace pelorin
