#pragma once
// Two layout operations of the older card layout, for any base cell whose views are placed by a views::Layout:
// opening and closing a comment container. Nothing in the app calls them today; the current cards lay out their
// parts themselves.
#include <memory>

#include "platform/views/Layout.h"
#include "platform/views/View.h"

namespace KLTMessageCellLayout {

// Sets the container's height rule to `height`. Then each separator in it gets height 1 and each comment view
// insets of 10 at the top and the bottom of the container while the height is above 0, height 0 and insets 0
// otherwise; other subviews are left alone. The container's superview lays itself out at once.
void changeCommentContainerLayout(views::Layout& layout, const std::shared_ptr<views::View>& container, double height);
// Sets the view's height rule to `height` (made when the view has none).
void layoutView(views::Layout& layout, const std::shared_ptr<views::View>& view, double height);

}  // namespace KLTMessageCellLayout
