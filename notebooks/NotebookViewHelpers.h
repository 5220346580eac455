#pragma once
// Small view helpers shared by the notebook screens.
#include <memory>

#include "platform/views/Color.h"
#include "ui/KPSeperatorView.h"

namespace KLTNotebookViews {
// One pixel in points on the main screen.
double pixel();
// A separator that draws one line along the given side (KPSeperatorDirection…), one pixel wide unless given.
std::shared_ptr<KPSeperatorView> line(unsigned direction, const views::Color& color, double width = 0);
}  // namespace KLTNotebookViews
