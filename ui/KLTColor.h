#pragma once
// The app's named colours. Screens ask for a palette entry instead of writing numbers; every call returns a new
// colour. grayColor05 and grayColor06 are translucent, every other entry is opaque.
#include "platform/views/Color.h"

namespace KLTColor {

views::Color redColor01();    // delete, error and refusal buttons and texts
views::Color blueColor01();   // the app's main blue, also the blue navigation bar
views::Color blueColor02();   // highlighted blue buttons
views::Color blueColor03();
views::Color blueColor04();
views::Color blueColor05();   // row selection
views::Color blueColor06();   // separator lines on blue
views::Color greenColor01();  // hint texts
views::Color greenColor02();
views::Color grayColor01();   // row selection, light backgrounds
views::Color grayColor02();   // separator lines, borders
views::Color grayColor03();   // secondary texts
views::Color grayColor04();   // separator lines, backgrounds
views::Color grayColor05();   // translucent shade
views::Color grayColor06();   // translucent white
views::Color blackColor01();  // main texts
views::Color brownColor01();

}  // namespace KLTColor
