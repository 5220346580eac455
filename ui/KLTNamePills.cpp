/*
 * Sizes, places and builds name pills. A caller measures each name with `width`, passes the widths
 * to `layout` for the frames, and gets the total from `height`; `make` builds the button itself.
 */
#include "ui/KLTNamePills.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "frame/StringHelpers.h"
#include "platform/views/Text.h"
#include "platform/views/Image.h"
#include "ui/KLTScreenMetrics.h"

namespace KLTNamePills {

double lineWidth() { return KLTScreen::screenWidth() - 28; }

double width(const std::string& name, double extra, double minimum) {
  const double w = Additional::sizeWithFont(name, views::Font::system(13), {lineWidth(), std::numeric_limits<double>::max()}).width;
  return std::max(w + extra, minimum);
}

// On a screen 320 wide the line is 292. Three pills of 100 would start at 0, 102 and 204, but the
// third would end at 304, so it moves to x 0, y 30, and `height` gives 58.
std::vector<views::Rect> layout(const std::vector<double>& widths) {
  std::vector<views::Rect> frames;
  const double line = lineWidth();
  double x = 0, y = 0;
  for (double width : widths) {
    // Rounding up happens before the fit test, so the test uses the width the pill really gets.
    const double w = std::ceil(width), h = std::ceil(kHeight);
    if (x > 0 && x + w > line) {
      x = 0;
      y += h + kGap;
    }
    frames.emplace_back(x, y, w, h);
    x += w + kGap;
  }
  return frames;
}

// The last frame is also the lowest, because `y` never decreases in `layout`.
double height(const std::vector<views::Rect>& frames) { return frames.empty() ? 0 : frames.back().maxY(); }

std::shared_ptr<views::Button> make(const std::string& name, const views::Color& background,
                                    const std::optional<views::Color>& pressed) {
  auto button = std::make_shared<views::Button>();
  button->setTitle(name);
  button->setTitleFont(views::Font::system(13));
  button->setTitleColor(views::Color::white());
  button->setBackgroundImage(views::Image::solid(background, {1, 1}), views::ControlState::Normal);
  if (pressed) button->setBackgroundImage(views::Image::solid(*pressed, {1, 1}), views::ControlState::Highlighted);
  button->layer().setCornerRadius(kHeight / 2);
  button->layer().setBorderWidth(0);
  // The corner radius alone would leave the square background image uncut.
  button->setClipsToBounds(true);
  return button;
}

}  // namespace KLTNamePills
