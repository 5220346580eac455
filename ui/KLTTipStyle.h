#pragma once
// The app's dark help and error tip: a bubble of RGB 67,69,75 at alpha 0.9 with white 12 pt text, 8 points of
// side padding, that a tap on the bubble itself does not close. The sign-in forms, the class search and join
// screens and child creation all show their tips in it.
#include <memory>
#include <string>

#include "platform/views/Text.h"
#include "platform/views/TipBubble.h"

namespace KLTTipStyle {

// A new bubble with the text, not yet presented.
std::shared_ptr<views::TipBubble> bubble(const std::string& text,
                                         views::TextAlignment alignment = views::TextAlignment::Center);

}  // namespace KLTTipStyle
