#pragma once
// The empty-page cover: a panel laid over a view when it has nothing to show, with a grey text (white panel that
// lets touches through to the view beneath) or with an image or any view (clear panel that takes the touches). The
// panel sits inside optional insets and is as tall as the screen less the insets and a 64-point bar; a view has at
// most one cover, found again by its tag. Main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/views/Geometry.h"
#include "platform/views/Image.h"
#include "platform/views/View.h"

namespace KPCoverView {

inline constexpr std::int64_t kCoverViewTag = 64188;

// The view's cover (its subview with the cover tag), or null.
std::shared_ptr<views::View> coverView(const views::View& view);
// Removes any cover of the view and returns a new white one, not yet added: frame (left, top, screen width − left −
// right, screen height − top − bottom − 64), tagged.
std::shared_ptr<views::View> createEmptyDataViewWithEdgetInsets(views::View& view, const views::EdgeInsets& insets);

// Covers the view with a clear panel holding `customView`, centred on the panel's centre as the covered view sees
// it (so insets shift it by the top and left insets as well).
void showCoverViewWithCustomView(views::View& view, const std::shared_ptr<views::View>& customView,
                                 const views::EdgeInsets& insets = {});
// The same with an image view of `image` at its natural size.
void showCoverViewWithImage(views::View& view, const views::Image& image, const views::EdgeInsets& insets = {});
// Covers the view with a white panel showing `text` (14 pt, grey, centred, 64 points above the panel's centre as
// the covered view sees it); touches pass through the panel.
void showCoverViewWithText(views::View& view, const std::string& text, const views::EdgeInsets& insets = {});
// Removes the cover, if any.
void hideCoverView(views::View& view);

}  // namespace KPCoverView
