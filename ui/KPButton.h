#pragma once
// The button set-ups the app repeats: aspect-fit images, rounded borders, per-state background colours (as
// one-colour images that stretch over the button), an attached user object and a long-press handler.
#include <functional>
#include <optional>

#include "platform/foundation/JsonFwd.h"
#include "platform/views/Button.h"

namespace views {
class DataRecord;
}

namespace KPButton {

// Button and image view show their images aspect-fit.
void setFitImageSize(views::Button& button);

// Any value an action can read back from its sender (null when none was set, or when an object was set).
foundation::Json userinfo(const views::Button& button);
void setUserinfo(views::Button& button, foundation::Json userinfo);
// The same user value as a record, which may also hold a shared object (a model node); empty when none was set.
views::DataRecord userinfoRecord(const views::Button& button);
void setUserinfoRecord(views::Button& button, views::DataRecord userinfo);

using LongPressHandler = std::function<void(views::Button&)>;
LongPressHandler onLongPressHandler(const views::Button& button);
void setOnLongPressHandler(views::Button& button, LongPressHandler handler);

// Layer border and corner radius; the button clips its content to the rounded bounds.
void setBorderWidth(views::Button& button, double width, const std::optional<views::Color>& color, double cornerRadius);
// A 1×1 image of the colour as the state's background image.
void setBackgroundColor(views::Button& button, const views::Color& color, views::ControlState state);
// Normal and highlighted backgrounds from colours (none leaves that state as it was); corners rounded when > 0.
void setNormalColor(views::Button& button, const std::optional<views::Color>& normal,
                    const std::optional<views::Color>& highlight, double corner);
void setNormalImage(views::Button& button, const std::optional<views::Image>& normal,
                    const std::optional<views::Image>& highlight, double corner);

// Adds one long-press recogniser (a second call adds none); it calls the handler at every change of the press
// (began, each move, ended).
void addLongPressAction(views::Button& button);

}  // namespace KPButton
