#pragma once
// Fonts for the whole application.
#include <QFont>

namespace pelorin {

// The window layouts name Windows font families ("宋体", "楷体_GB2312", "MS Sans Serif"); this
// maps them to the nearest free faces (AR PL UMing, AR PL UKai, DejaVu Sans) for the whole
// application. Call once after the application object exists.
void InstallFontSubstitutions();

// The application's default font: the window default ("MS Sans Serif", 11 pixels), set
// explicitly so that Chinese text never falls back to an arbitrary face.
QFont ApplicationDefaultFont();

}  // namespace pelorin
