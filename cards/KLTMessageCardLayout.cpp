/*
 * Measures text at a given width with unlimited height. Heights lose their fraction, so 17.9
 * becomes 17, while widths keep theirs.
 */
#include "cards/KLTMessageCardLayout.h"

#include <limits>

#include "frame/StringHelpers.h"

namespace KLTMessageCardLayout {

double textHeight(const std::string& text, const views::Font& font, double width) {
  return std::trunc(Additional::sizeWithFont(text, font, {width, std::numeric_limits<double>::max()}).height);
}

double textWidth(const std::string& text, const views::Font& font, double width) {
  return Additional::sizeWithFont(text, font, {width, std::numeric_limits<double>::max()}).width;
}

}  // namespace KLTMessageCardLayout
