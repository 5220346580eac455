#pragma once
// The app's single-line text field: insets of the text inside the field, a maximum length in UTF-16 units that
// spares a Chinese input composition, and four blocks in place of a delegate. The delegate work is done by the
// companion KPTextFieldAction, which the field creates, owns and installs as its delegate.
// BackwardTopTextField reports a delete key on an empty field on the systems whose keyboard does not.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/views/TextField.h"

namespace views {
class TextInput;
}

// Length and delete rules shared by the text field and the placeholder text view.
namespace KPTextRules {
// The text the input keeps under `maxLength` UTF-16 units (> 0): nothing while a simplified-Chinese composition is
// in progress (it is cut once committed) or while the text fits; else its first `maxLength` units, never half of a
// character outside the basic plane.
std::optional<std::string> trimmedText(const views::TextInput& input, std::int64_t maxLength);
// Whether the keyboard of this system version leaves out the delete key on an empty text (8.0 to 8.2). The
// version is compared by its numbers, so "8.10" is a later version than "8.3".
bool keyboardSkipsEmptyDelete(const std::string& systemVersion);
// The keyboard's question before a delete: on such a system an empty input reports the delete itself through
// deleteBackward. Always answers true.
bool keyboardInputShouldDelete(views::TextInput& input);
}  // namespace KPTextRules

class KPTextFieldAction : public views::TextFieldDelegate {
 public:
  using Block = std::function<void(views::TextField&)>;

  std::int32_t maxLength() const { return maxLength_; }
  void setMaxLength(std::int32_t n) { maxLength_ = n; }
  // A change whose result would pass this many UTF-16 units is refused whole, the commit of a composition too
  // (where maxLength would let it in and cut it); 0: no such rule.
  std::int32_t changeLimit() const { return changeLimit_; }
  void setChangeLimit(std::int32_t n) { changeLimit_ = n; }
  const Block& didBeginBlock() const { return didBeginBlock_; }
  void setDidBeginBlock(Block b) { didBeginBlock_ = std::move(b); }
  const Block& didChangeBlock() const { return didChangeBlock_; }
  void setDidChangeBlock(Block b) { didChangeBlock_ = std::move(b); }
  const Block& shoudEndBlock() const { return shoudEndBlock_; }
  void setShoudEndBlock(Block b) { shoudEndBlock_ = std::move(b); }
  const Block& shouldReturnBlock() const { return shouldReturnBlock_; }
  void setShouldReturnBlock(Block b) { shouldReturnBlock_ = std::move(b); }

  void textFieldDidBeginEditing(views::TextField& field) override;
  bool textFieldShouldChangeCharacters(views::TextField& field, views::TextRange range,
                                       const std::string& replacement) override;
  bool textFieldShouldReturn(views::TextField& field) override;
  bool textFieldShouldEndEditing(views::TextField& field) override;
  // After every editing change: the limit, then didChangeBlock.
  void textDidChanged(views::TextField& field);
  void limitTextLength(views::TextField& field);

 private:
  std::int32_t maxLength_ = 0;
  std::int32_t changeLimit_ = 0;
  Block didBeginBlock_, didChangeBlock_, shoudEndBlock_, shouldReturnBlock_;
};

class KPTextField : public views::TextField {
 public:
  using Block = KPTextFieldAction::Block;

  KPTextField();
  explicit KPTextField(const views::Rect& frame);
  ~KPTextField() override;
  std::string className() const override { return "KPTextField"; }

  void addActionTarget();
  void removeActionTarget();
  void textDidChanged();

  // The shown and the edited text both sit in the bounds less edgeInsets (editing uses this rectangle too).
  views::Rect textRectForBounds(const views::Rect& bounds) const override;

  std::int32_t maxLength() const { return action_->maxLength(); }
  void setMaxLength(std::int32_t n) { action_->setMaxLength(n); }
  std::int32_t changeLimit() const { return action_->changeLimit(); }
  void setChangeLimit(std::int32_t n) { action_->setChangeLimit(n); }
  const Block& didBeginBlock() const { return action_->didBeginBlock(); }
  void setDidBeginBlock(Block b) { action_->setDidBeginBlock(std::move(b)); }
  const Block& didChangeBlock() const { return action_->didChangeBlock(); }
  void setDidChangeBlock(Block b) { action_->setDidChangeBlock(std::move(b)); }
  const Block& shoudEndBlock() const { return action_->shoudEndBlock(); }
  void setShoudEndBlock(Block b) { action_->setShoudEndBlock(std::move(b)); }
  const Block& shouldReturnBlock() const { return action_->shouldReturnBlock(); }
  void setShouldReturnBlock(Block b) { action_->setShouldReturnBlock(std::move(b)); }
  void removeBlocks();

  views::EdgeInsets edgeInsets() const { return edgeInsets_; }
  void setEdgeInsets(const views::EdgeInsets& insets);

  const std::shared_ptr<KPTextFieldAction>& action() const { return action_; }
  // True while a composition is being committed: the length rule lets the commit in and cuts it afterwards.
  bool isCommittingComposition() const { return committing_; }
  void insertText(const std::string& text) override;

  // Which field of an editor form this is (the row index of its row); 0 when never set. Editors fill it when they
  // fill a row and read it back in their text handling.
  std::int64_t editorType() const { return editorType_; }
  void setEditorType(std::int64_t type) { editorType_ = type; }

 private:
  void setUp();

  std::shared_ptr<KPTextFieldAction> action_;
  views::Control::ActionId changeTarget_ = 0;
  views::EdgeInsets edgeInsets_;
  bool committing_ = false;
  std::int64_t editorType_ = 0;
};

class BackwardTopTextField : public views::TextField {
 public:
  using views::TextField::TextField;
  std::string className() const override { return "BackwardTopTextField"; }
  // Asked before a delete key: on a system whose keyboard skips the delete on an empty field, reports it through
  // deleteBackward. Always answers true.
  bool keyboardInputShouldDelete();
};
