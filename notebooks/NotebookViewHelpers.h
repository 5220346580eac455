#pragma once
// Small view helpers shared by the notebook screens.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/views/Color.h"
#include "ui/KPSeperatorView.h"

namespace KLTNotebookViews {
// One pixel in points on the main screen.
double pixel();
// A separator that draws one line along the given side (KPSeperatorDirection…), one pixel wide unless given.
std::shared_ptr<KPSeperatorView> line(unsigned direction, const views::Color& color, double width = 0);
}  // namespace KLTNotebookViews

namespace KLTNotebookTexts {
// The text itself when it has at most `units` UTF-16 units, else its first `units` units (never half a character)
// followed by `suffix`.
std::string cut(const std::string& text, std::size_t units, const std::string& suffix);
}  // namespace KLTNotebookTexts
