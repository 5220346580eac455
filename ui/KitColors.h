#pragma once
// The few named app colours that the input and display parts of the kit use. They carry the palette's names and
// values so that, once the palette (KLTColor) is in the kit, these calls turn into KLTColor:: calls one for one.
#include "platform/views/Color.h"

namespace KitColors {

inline views::Color blueColor01() { return views::Color::rgb(47, 171, 247); }
inline views::Color blueColor05() { return views::Color::rgb(234, 246, 254); }
inline views::Color greenColor01() { return views::Color::rgb(107, 190, 50); }
inline views::Color greenColor02() { return views::Color::rgb(131, 197, 67); }
inline views::Color grayColor03() { return views::Color::rgb(191, 188, 184); }
inline views::Color grayColor04() { return views::Color::rgb(241, 237, 230); }
inline views::Color grayColor05() { return views::Color::rgb(67, 69, 75, 0.1); }
inline views::Color blackColor01() { return views::Color::rgb(68, 68, 68); }

}  // namespace KitColors
