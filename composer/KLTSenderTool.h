#pragma once
// The input bar's view (interface file "KLTSenderTool"): a tool button at the left (34 wide, 7 in; or none), a
// bordered text frame with a placeholder text view, a count of the characters left and a send button, under a
// hairline. The bar grows with its text: 48 for one line, h + 48 − L up to three lines (L the height of one line,
// h the text's), then 3L + 32 with the text scrolling. Main thread only.
#include <functional>
#include <memory>

#include "platform/views/Button.h"
#include "platform/views/Label.h"
#include "platform/views/Layout.h"
#include "platform/views/View.h"

class KPPlaceholderTextView;
class KPSeperatorView;

class KLTSenderTool : public views::View {
 public:
  static constexpr double kBarHeight = 48;
  static constexpr double kToolWidth = 34;
  static constexpr double kToolLeading = 7;
  // The count shows from this many characters left down.
  static constexpr std::int64_t kCountFrom = 20;

  KLTSenderTool();
  ~KLTSenderTool() override;
  std::string className() const override { return "KLTSenderTool"; }

  // Styles the bar and takes the height of one line.
  void awakeFromNib();

  bool useTool() const { return useTool_; }
  void setUseTool(bool use);
  // Sets the text and resizes the bar (the count is left as it is).
  void setContentText(const std::string& text);
  // The same as a tap on the tool button.
  void showToolPanel();
  // The count: maxLength − the text's length (0 when below), shown at 20 or less, else hidden.
  void showLeftTextCount(KPPlaceholderTextView& textView);
  // The bar's height for the text (see above); applied through the height rule when the host lays the bar out
  // with rules, else to the frame with the bottom edge kept.
  void resizeTextView(KPPlaceholderTextView& textView);

  // The bar's height as the text asks for it.
  double barHeight() const { return barHeight_; }
  // The bar's own height rule in the host's layout (made by the input bar's model when the host has one).
  void setHeightConstraint(views::LayoutConstraint* c) { heightConstraint_ = c; }
  // Where the text view's bottom edge is tied: 9 below the text frame's bottom while the text fits in three
  // lines, 7 above it once it scrolls.
  double textBottomConstant() const { return textBottom_; }

  void layoutSubviews() override;

  std::shared_ptr<views::Button> btnTool, btnSend;
  std::shared_ptr<views::View> vText;
  std::shared_ptr<views::Label> labCount;
  std::shared_ptr<KPSeperatorView> vSp;
  std::shared_ptr<KPPlaceholderTextView> tvContent;
  double lineHeight = 0;

  std::function<void(KLTSenderTool&)> onToolClickHandler;
  std::function<void(KLTSenderTool&)> onSendClickHandler;

 private:
  void onToolClick();
  void onSendClick();

  bool useTool_ = true;
  double barHeight_ = kBarHeight;
  double textBottom_ = 9;
  views::LayoutConstraint* heightConstraint_ = nullptr;
};
