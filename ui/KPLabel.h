#pragma once
// The app's label: its text aligned to the top, centre or bottom of the label, a count of the lines the text
// takes, tappable substrings (found by laying the text out as it is drawn and testing the tap against each
// substring's rectangle), a long-press block and a free slot for the owner's data.
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/views/Label.h"

namespace views {
class GestureRecognizer;
}

class KPLabel : public views::Label {
 public:
  using SubStringClick = std::function<void(KPLabel&, const std::optional<std::string>&)>;
  using LongPress = std::function<void(KPLabel&)>;

  KPLabel();
  explicit KPLabel(const views::Rect& frame);
  std::string className() const override { return "KPLabel"; }

  // 0 top, 1 centre, 2 bottom; any other value centres.
  std::uint64_t verticalAlignment() const { return verticalAlignment_; }
  void setVerticalAlignment(std::uint64_t alignment);
  // The lines the text takes at the label's width.
  std::int32_t lines() const;

  views::Rect textRectForBounds(const views::Rect& bounds, int lines) const override;
  void drawTextInRect(views::Painter& painter, const views::Rect& rect) override;
  // Where the characters of `range` are drawn, in the label's coordinates; the null rectangle when not shown.
  views::Rect boundingRectForCharacterRange(views::TextRange range) const;

  // Makes the first occurrence of each string tappable (an empty list keeps the earlier one) and adds a tap
  // recogniser: every tap then calls `onClick` with the tapped string, or nothing.
  void addClickableStrings(const std::optional<std::vector<std::string>>& strings, SubStringClick onClick);
  void onTaped(views::GestureRecognizer& recognizer);
  std::optional<std::string> getClickedStringIndex(views::Point point) const;
  void addLongPressHandler(LongPress handler);
  void onLongPress(views::GestureRecognizer& recognizer);

  const std::any& userinfo() const { return userinfo_; }
  void setUserinfo(std::any info) { userinfo_ = std::move(info); }
  const SubStringClick& onSubStringClick() const { return onSubStringClick_; }
  void setOnSubStringClick(SubStringClick block) { onSubStringClick_ = std::move(block); }
  const LongPress& onLongPressBlock() const { return onLongPress_; }
  void setOnLongPress(LongPress block) { onLongPress_ = std::move(block); }

 private:
  std::uint64_t verticalAlignment_ = 1;
  std::vector<std::string> clickableStrings_;
  std::any userinfo_;
  SubStringClick onSubStringClick_;
  LongPress onLongPress_;
};
