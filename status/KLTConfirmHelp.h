#pragma once
// The two views of a one-time help on the status screens: a clear tappable circle that pulses over what it explains,
// and the popover below it whose arrow points at the circle's centre. Main thread only.
#include <memory>
#include <string>

#include "platform/views/Geometry.h"

class KLTPopoverView;
class KPGestureView;
namespace views {
class View;
}

namespace KLTConfirmHelp {
inline constexpr double kArcPadding = 16;
// A clear circle of that frame (corner radius half its width), added to `parent`, taps enabled.
std::shared_ptr<KPGestureView> makeBubble(const views::Rect& frame, const std::shared_ptr<views::View>& parent);
// A popover with the localized text of `key`, the arrow on its top edge 16 from its leading end (from its trailing
// end when `mirror`), added to `parent` below the bubble: its top 4 under the bubble's bottom, the arrow under the
// bubble's centre, its text wrapped within half the screen's width, at least 32 × 32. A `minimumTop` (in the
// parent) keeps what lies just under the bubble uncovered (such as a tab bar): the popover starts there instead.
std::shared_ptr<KLTPopoverView> makePopover(const std::string& key, bool mirror, const KPGestureView& bubble,
                                            const std::shared_ptr<views::View>& parent, double minimumTop = 0);
}  // namespace KLTConfirmHelp
