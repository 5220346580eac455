#pragma once
// The app's multi-line text area: a grey placeholder shown while the text is empty, a maximum length in UTF-16 units
// that spares a Chinese input composition, one block called after each editing notification, and two measures of
// the laid-out text (its size and its number of lines). The text view's delegate stays free for the owner: the
// view follows its own editing notifications.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/views/TextView.h"

class KPLabel;

class KPPlaceholderTextView : public views::TextView {
 public:
  using Block = std::function<void(KPPlaceholderTextView&)>;

  KPPlaceholderTextView();
  explicit KPPlaceholderTextView(const views::Rect& frame);
  ~KPPlaceholderTextView() override;
  std::string className() const override { return "KPPlaceholderTextView"; }

  const std::optional<std::string>& placeholder() const { return placeholder_; }
  void setPlaceholder(const std::optional<std::string>& placeholder);
  // 0: no limit.
  std::uint64_t maxLength() const { return maxLength_; }
  void setMaxLength(std::uint64_t n) { maxLength_ = n; }
  const Block& didChangeText() const { return didChangeText_; }
  void setDidChangeText(Block block) { didChangeText_ = std::move(block); }
  // Stored for the owner; the placeholder's place does not depend on it.
  views::Point placeholderOffset() const { return placeholderOffset_; }
  void setPlaceholderOffset(views::Point p) { placeholderOffset_ = p; }
  // The lines the laid-out text takes (its used height over the font's line height). A value set is kept only.
  std::uint64_t numberOfLines() const;
  void setNumberOfLines(std::uint64_t n) { numberOfLinesSet_ = n; }
  // The size the laid-out text uses.
  views::Size textContainerSize() const;

  void setFont(const views::Font& font);
  void showOrHidePlaceholder(views::TextView& view);
  void limitTextLength(views::TextView& view);
  // Asked before a delete key: on a system whose keyboard skips the delete on an empty text, reports it through
  // deleteBackward. Always answers true.
  bool keyboardInputShouldDelete();

  void layoutSubviews() override;
  const std::shared_ptr<KPLabel>& placeholderLabel() const { return placeholderLabel_; }

 private:
  void initViews();
  void addObserver();
  void removeObserver();
  void changedText();

  std::optional<std::string> placeholder_;
  std::uint64_t maxLength_ = 0;
  Block didChangeText_;
  views::Point placeholderOffset_;
  std::uint64_t numberOfLinesSet_ = 0;
  std::shared_ptr<KPLabel> placeholderLabel_;
  std::vector<foundation::ObserverToken> observers_;
};
