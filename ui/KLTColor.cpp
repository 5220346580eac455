/*
 * Builds each palette entry from red, green and blue parts on a scale of 0 to 255, with an
 * optional fourth argument for the opacity from 0 to 1.
 */
#include "ui/KLTColor.h"

using views::Color;

namespace KLTColor {

Color redColor01() { return Color::rgb(228, 83, 65); }
Color blueColor01() { return Color::rgb(47, 171, 247); }
Color blueColor02() { return Color::rgb(44, 160, 231); }
Color blueColor03() { return Color::rgb(248, 250, 252); }
Color blueColor04() { return Color::rgb(153, 216, 255); }
Color blueColor05() { return Color::rgb(234, 246, 254); }
Color blueColor06() { return Color::rgb(42, 140, 201); }
Color greenColor01() { return Color::rgb(107, 190, 50); }
Color greenColor02() { return Color::rgb(131, 197, 67); }
Color grayColor01() { return Color::rgb(249, 248, 247); }
Color grayColor02() { return Color::rgb(217, 217, 217); }
Color grayColor03() { return Color::rgb(191, 188, 184); }
Color grayColor04() { return Color::rgb(241, 237, 230); }
// With ordinary blending over white, the red part becomes 0.1 × 67 + 0.9 × 255, about 236, so it
// only tints what lies beneath.
Color grayColor05() { return Color::rgb(67, 69, 75, 0.1); }
Color grayColor06() { return Color::rgb(255, 255, 255, 0.05); }
Color blackColor01() { return Color::rgb(68, 68, 68); }
Color brownColor01() { return Color::rgb(232, 223, 207); }

}  // namespace KLTColor
