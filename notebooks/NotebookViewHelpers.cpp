/*
 * Supplies the hairline separators and the text shortening that the notebook screens share.
 */
#include "notebooks/NotebookViewHelpers.h"

#include "notebooks/KLTReviewNotebook.h"
#include "platform/di/Container.h"
#include "platform/foundation/KeyValueCoding.h"
#include "platform/foundation/Strings.h"
#include "platform/views/Window.h"
#include "store/KLTMe.h"

namespace KLTNotebookViews {

// At a screen scale of 3 this is a third of a point.
double pixel() { return 1 / views::Screen::main().scale(); }

std::shared_ptr<KPSeperatorView> line(unsigned direction, const views::Color& color, double width) {
  auto view = std::make_shared<KPSeperatorView>();
  view->setSpDirection(direction);
  view->setSpColor(color);
  view->setSpWidth(width > 0 ? width : pixel());
  return view;
}

}  // namespace KLTNotebookViews

namespace KLTNotebookTexts {

std::string cut(const std::string& text, std::size_t units, const std::string& suffix) {
  if (foundation::str::utf16Length(text) <= units) return text;
  // The suffix comes on top of the limit: "abcdef" cut to 4 units with "..." gives "abcd...", 7
  // units long.
  return foundation::str::utf16Prefix(text, units, foundation::str::Split::Shorter) + suffix;
}

}  // namespace KLTNotebookTexts
