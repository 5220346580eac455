/*
 * Keeps a text field's input within its length limits and passes editing events to blocks. A
 * proposed change first goes to the companion delegate, which may refuse it; once made, the change
 * event runs through the field back to the companion, which cuts the text and then calls the
 * change block. The field flags the commit of a composition while it is inserted, so the two
 * stages agree on who enforces the maximum.
 */
#include "ui/KPTextField.h"

#include <charconv>
#include <vector>

#include "platform/device/DeviceInfo.h"
#include "platform/foundation/Strings.h"
#include "platform/views/TextInput.h"

namespace str = foundation::str;
using views::Rect;
using views::TextField;

namespace KPTextRules {

// An empty result means "leave the text alone", whether there is no limit, a composition is open
// or the text fits.
std::optional<std::string> trimmedText(const views::TextInput& input, std::int64_t maxLength) {
  if (maxLength <= 0) return std::nullopt;
  if (views::TextInput::inputLanguage() == "zh-Hans" && input.hasMarkedText()) return std::nullopt;
  if (input.length() <= maxLength) return std::nullopt;
  return str::utf16Prefix(input.text(), static_cast<std::size_t>(maxLength));
}

bool keyboardSkipsEmptyDelete(const std::string& systemVersion) {
  std::vector<int> parts;
  const char* p = systemVersion.data();
  const char* end = p + systemVersion.size();
  while (p < end) {
    int value = 0;
    auto [next, ec] = std::from_chars(p, end, value);
    // A part that does not start with a number, or is too large for an int, makes the whole
    // version unrecognised, and the answer is false.
    if (ec != std::errc{}) return false;
    parts.push_back(value);
    p = next;
    if (p < end && *p++ != '.') return false;
  }
  // A missing second number counts as 0, so "8" qualifies like "8.0", while "8.10" gives 10 and
  // does not.
  return parts.size() >= 1 && parts[0] == 8 && (parts.size() < 2 || parts[1] < 3);
}

bool keyboardInputShouldDelete(views::TextInput& input) {
  if (input.length() == 0 && keyboardSkipsEmptyDelete(device::DeviceInfo::systemVersion())) input.deleteBackward();
  return true;
}

}  // namespace KPTextRules

// ---- KPTextFieldAction ----

void KPTextFieldAction::textFieldDidBeginEditing(TextField& field) {
  if (didBeginBlock_) didBeginBlock_(field);
}

bool KPTextFieldAction::textFieldShouldChangeCharacters(TextField& field, views::TextRange range,
                                                        const std::string& replacement) {
  // Length after the change in UTF-16 units: 10 units with 2 selected and 3 typed over them give
  // 11.
  const auto resulting =
      field.length() - range.length + static_cast<std::int64_t>(str::utf16Length(replacement));
  // Tested before the composition exception below, so that exception cannot get past this limit.
  if (changeLimit_ > 0 && resulting > changeLimit_) return false;
  if (maxLength_ <= 0) return true;
  // A committed composition is let in whole and cut by limitTextLength, so the person's typing is not lost.
  if (auto* own = dynamic_cast<KPTextField*>(&field); own && own->isCommittingComposition()) return true;
  return resulting <= maxLength_;
}

bool KPTextFieldAction::textFieldShouldReturn(TextField& field) {
  // The block returns nothing, so it can react to the return key but not refuse it.
  if (shouldReturnBlock_) shouldReturnBlock_(field);
  return true;
}

bool KPTextFieldAction::textFieldShouldEndEditing(TextField& field) {
  if (shoudEndBlock_) shoudEndBlock_(field);
  return true;
}

void KPTextFieldAction::textDidChanged(TextField& field) {
  // The cut comes first so that the block sees the text already limited.
  if (maxLength_ > 0) limitTextLength(field);
  if (didChangeBlock_) didChangeBlock_(field);
}

void KPTextFieldAction::limitTextLength(TextField& field) {
  if (auto cut = KPTextRules::trimmedText(field, maxLength_)) field.setText(*cut);
}

// ---- KPTextField ----

KPTextField::KPTextField() { setUp(); }
KPTextField::KPTextField(const Rect& frame) : TextField(frame) { setUp(); }
KPTextField::~KPTextField() { removeActionTarget(); }

void KPTextField::setUp() {
  edgeInsets_ = {};
  setAutocapitalizationType(views::AutocapitalizationType::None);
  setAutocorrection(false);
  addActionTarget();
}

void KPTextField::addActionTarget() {
  // A new companion starts with no limits and no blocks; those set on an earlier one are not
  // carried over.
  action_ = std::make_shared<KPTextFieldAction>();
  setDelegate(action_);
  changeTarget_ = addTarget([this] { textDidChanged(); }, views::ControlEvent::EditingChanged);
}

void KPTextField::removeActionTarget() {
  setDelegate(nullptr);
  if (changeTarget_) removeTarget(changeTarget_);
  // Zero means no target is registered, so a repeated call skips the removal. action_ itself
  // stays, because the field's accessors dereference it without a check.
  changeTarget_ = 0;
  action_->setDidChangeBlock(nullptr);
  action_->setShoudEndBlock(nullptr);
  action_->setDidBeginBlock(nullptr);
}

void KPTextField::textDidChanged() { action_->textDidChanged(*this); }

void KPTextField::removeBlocks() {
  action_->setDidBeginBlock(nullptr);
  action_->setDidChangeBlock(nullptr);
  action_->setShoudEndBlock(nullptr);
  action_->setShouldReturnBlock(nullptr);
}

Rect KPTextField::textRectForBounds(const Rect& bounds) const {
  return TextField::textRectForBounds(bounds.inset(edgeInsets_));
}

void KPTextField::setEdgeInsets(const views::EdgeInsets& insets) {
  edgeInsets_ = insets;
  // The text rectangle depends on the insets, so the field has to be drawn again.
  setNeedsDisplay();
}

void KPTextField::insertText(const std::string& text) {
  // Read before the base call, since inserting can end the composition.
  // textFieldShouldChangeCharacters consults the flag, which must not stay set for later, ordinary
  // changes.
  committing_ = hasMarkedText();
  TextField::insertText(text);
  committing_ = false;
}

// ---- BackwardTopTextField ----

bool BackwardTopTextField::keyboardInputShouldDelete() { return KPTextRules::keyboardInputShouldDelete(*this); }
