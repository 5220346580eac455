#include "notebooks/NotebookViewHelpers.h"

#include "platform/views/Window.h"

namespace KLTNotebookViews {

double pixel() { return 1 / views::Screen::main().scale(); }

std::shared_ptr<KPSeperatorView> line(unsigned direction, const views::Color& color, double width) {
  auto view = std::make_shared<KPSeperatorView>();
  view->setSpDirection(direction);
  view->setSpColor(color);
  view->setSpWidth(width > 0 ? width : pixel());
  return view;
}

}  // namespace KLTNotebookViews
