#pragma once
// Sizes shared by the message cards: W is the main screen's width, the card is W − 67 wide and the text column
// starts 14 from the card's left edge and is W − 95 wide.
#include <cmath>
#include <string>

#include "platform/views/Text.h"
#include "platform/views/Window.h"

namespace KLTMessageCardLayout {

inline double screenWidth() { return views::Screen::main().size().width; }
inline double cardWidth() { return screenWidth() - 67; }
inline double columnWidth() { return screenWidth() - 95; }

// The height of the text in the font within `width` and no height limit, cut to a whole number.
double textHeight(const std::string& text, const views::Font& font, double width);
// The width of the text in the font within `width` and no height limit.
double textWidth(const std::string& text, const views::Font& font, double width);

}  // namespace KLTMessageCardLayout
