// macOS: the pasteboard is read through Qt, on the window's thread.
#include "desktop/clipboard/selectionreader_platform.h"

namespace pelorin {

std::unique_ptr<NativeSelections> MakeNativeSelections() { return nullptr; }

}  // namespace pelorin
