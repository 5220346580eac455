#pragma once
// The main screen's measures that layouts sized to the screen use, in points.
#include "platform/views/Window.h"

namespace KLTScreen {

// The width of the main screen.
inline double screenWidth() { return views::Screen::main().size().width; }
// The height of the main screen.
inline double screenHeight() { return views::Screen::main().size().height; }
// The width of one device pixel: the thinnest line the screen can draw.
inline double pixel() { return 1 / views::Screen::main().scale(); }

}  // namespace KLTScreen
