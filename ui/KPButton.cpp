/*
 * Adds set-ups and per-button storage to stock buttons through free functions, with no subclass.
 * User values and long-press handlers live in two side tables looked up by button. The JSON and
 * the record accessors share one table, so whichever was set last replaces the other. The
 * long-press handler is looked up when the press fires, so it may be set before or after
 * addLongPressAction.
 */
#include "ui/KPButton.h"

#include "frame/CollectionHelpers.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/DataRecord.h"
#include "platform/views/Gesture.h"
#include "ui/Border.h"
#include "ui/AttachedValue.h"

namespace KPButton {
namespace {

AttachedValue<views::DataRecord>& userinfos() {
  // A function-local static is built on first use, so it does not depend on the order in which
  // other globals are initialised.
  static AttachedValue<views::DataRecord> table;
  return table;
}
AttachedValue<LongPressHandler>& longPressHandlers() {
  static AttachedValue<LongPressHandler> table;
  return table;
}

void onLongPress(views::Button& button) {
  // Works on a copy of the handler, so the handler may replace or clear itself while it runs.
  if (auto handler = onLongPressHandler(button)) handler(button);
}

}  // namespace

void setFitImageSize(views::Button& button) {
  button.setContentMode(views::ContentMode::ScaleAspectFit);
  button.setImageContentMode(views::ContentMode::ScaleAspectFit);
}

foundation::Json userinfo(const views::Button& button) {
  auto* value = userinfos().get(button);
  return value ? value->jsonOrNull() : foundation::Json();
}
void setUserinfo(views::Button& button, foundation::Json value) {
  // A null value is stored as a record too; it does not take a separate path that removes the
  // entry.
  userinfos().set(button, views::DataRecord(std::move(value)));
}

views::DataRecord userinfoRecord(const views::Button& button) {
  auto* value = userinfos().get(button);
  return value ? *value : views::DataRecord();
}
void setUserinfoRecord(views::Button& button, views::DataRecord value) { userinfos().set(button, std::move(value)); }

LongPressHandler onLongPressHandler(const views::Button& button) {
  auto* handler = longPressHandlers().get(button);
  return handler ? *handler : LongPressHandler();
}
void setOnLongPressHandler(views::Button& button, LongPressHandler handler) {
  longPressHandlers().set(button, std::move(handler));
}

void setBorderWidth(views::Button& button, double width, const std::optional<views::Color>& color,
                    double cornerRadius) {
  Border::setBorderWidth(button, width, color, cornerRadius);
}

void setBackgroundColor(views::Button& button, const views::Color& color, views::ControlState state) {
  button.setBackgroundImage(KPAdditional::imageWithColor(color), state);
}

void setNormalColor(views::Button& button, const std::optional<views::Color>& normal,
                    const std::optional<views::Color>& highlight, double corner) {
  auto image = [](const std::optional<views::Color>& c) {
    // A missing colour stays a missing image, which setNormalImage then skips.
    return c ? std::optional<views::Image>(KPAdditional::imageWithColor(*c)) : std::nullopt;
  };
  setNormalImage(button, image(normal), image(highlight), corner);
}

void setNormalImage(views::Button& button, const std::optional<views::Image>& normal,
                    const std::optional<views::Image>& highlight, double corner) {
  if (normal) button.setBackgroundImage(*normal, views::ControlState::Normal);
  if (highlight) button.setBackgroundImage(*highlight, views::ControlState::Highlighted);
  // Rounds the corners with a zero-width border. A corner of 0 or less makes no call, so an
  // earlier radius stays.
  if (corner > 0) setBorderWidth(button, 0, std::nullopt, corner);
}

void addLongPressAction(views::Button& button) {
  // Any long-press recogniser already on the button counts, whoever added it.
  for (const auto& r : button.gestureRecognizers())
    if (dynamic_cast<views::LongPressGestureRecognizer*>(r.get())) return;
  // The button owns the recogniser and so its closure; a strong capture would keep the button
  // alive for good.
  auto weak = foundation::weak_this(&button);
  button.addGestureRecognizer(std::make_shared<views::LongPressGestureRecognizer>([weak](views::GestureRecognizer&) {
    if (auto b = weak.lock()) onLongPress(*b);
  }));
}

}  // namespace KPButton
