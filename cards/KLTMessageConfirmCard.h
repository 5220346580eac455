#pragma once
// The view of a message card's confirm part, 36 high whatever it shows, and its percentage bar.
//
// Exactly one of three lines is visible: the confirmed line (the child's state is 1 or 2), the confirm button (blue
// for state 0; grey while the request has expired, −1, or while no state is known for the child), or the percentage
// bar of confirmed children (a teacher always, whatever is stored; a parent for any other state). A tap on the grey
// button of an expired request shows the expired toast; a tap on it while the child's state is unknown asks the
// server for the state again, since the block cannot tell an expired request from one not loaded yet. Main thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cards/KLTBaseMessageSubItem.h"
#include "platform/rx/Hook.h"
#include "platform/views/Button.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"

// A bar filled from the left by the share `percent` in green over grey, with "<processText><⌊percent × 100⌋>%"
// centred in white, an end mark at the right and a transparent button over all of it that takes the taps.
class KLTMessageCellPercentView : public views::View {
 public:
  explicit KLTMessageCellPercentView(const views::Rect& frame);
  std::string className() const override { return "KLTMessageCellPercentView"; }

  // Below 0 and not-a-number become 0; no upper bound. Sets the label's text.
  void setPercent(float p);
  float percent() const { return percent_; }
  const std::string& processText() const { return processText_; }
  void setProcessText(std::string text) { processText_ = std::move(text); }
  void addTarget(std::function<void()> action, views::ControlEvent events);
  // Marks the bar for redrawing.
  void showProcess() { setNeedsDisplay(); }
  void drawRect(views::Painter& painter, const views::Rect& rect) override;
  // The filled part of the rectangle for the share.
  static views::Rect filledRect(const views::Rect& rect, float percent);

  const std::shared_ptr<views::Label>& labSign() const { return labSign_; }
  const std::shared_ptr<views::ImageView>& arcImgView() const { return arcImgView_; }
  const std::shared_ptr<views::Button>& button() const { return button_; }

 private:
  void initViews();
  std::shared_ptr<views::Label> labSign_;
  std::shared_ptr<views::ImageView> arcImgView_;
  std::shared_ptr<views::Button> button_;
  float percent_ = 0;
  std::string processText_;
};

class KLTMessageConfirmCard : public KLTBaseMessageSubCard {
 public:
  static constexpr std::int64_t kConfirmButtonTag = 32768;
  // The state read for a teacher: always the percentage bar.
  static constexpr std::int64_t kTeacherState = 99;

  std::string className() const override { return "KLTMessageConfirmCard"; }
  static double heightWithSubItem(const KLTBaseMessageSubItem& item);
  void cardDidLoad() override;
  void cardWillAppear() override;
  void showConfirmOption(const views::DataRecord& message, const std::optional<std::string>& studentId);

  // Taps, passed on to the part.
  void onInfoClick();
  void onReadClick();
  void onProcessClick();
  // The grey button of an expired request (−1): the expired toast.
  void onDisableClick();
  // The button while the child's state is not known (never loaded, or no child): asks the server again.
  void onUnknownClick();

  const std::shared_ptr<views::View>& vReadNoticeOption() const { return vReadNoticeOption_; }
  const std::shared_ptr<views::View>& vUnReadNoticeOption() const { return vUnReadNoticeOption_; }
  const std::shared_ptr<KLTMessageCellPercentView>& vNoticeProcess() const { return vNoticeProcess_; }
  // The button of the button line (tag 32768).
  std::shared_ptr<views::Button> confirmButton() const;
  // The state shown last (the role's value, see showConfirmOption).
  std::int64_t shownState() const { return shownState_; }
  // How the button line looks: blue (may confirm), grey (expired) or the outlined refresh button of a state not
  // known yet, which must not pass for an expired one.
  enum class ButtonStyle { Confirm, Expired, Unknown };
  ButtonStyle buttonStyle() const { return buttonStyle_; }
  bool showsGreyButton() const { return buttonStyle_ == ButtonStyle::Expired; }

 private:
  void initViews();
  void createNoticeReadOption();
  void createNoticeUnReadOption();
  void createNoticeProcess();
  void setUnreadOption(bool notNeed);
  void setUnknownOption();
  // Shows the button line in the style, with its one action.
  void styleButton(ButtonStyle style);
  void setReadOption();
  void setProcessOption(const views::DataRecord& message);
  void showOnly(const std::shared_ptr<views::View>& view);

  std::shared_ptr<views::View> vReadNoticeOption_, vUnReadNoticeOption_;
  std::shared_ptr<KLTMessageCellPercentView> vNoticeProcess_;
  std::optional<views::Control::ActionId> buttonAction_;
  std::int64_t shownState_ = 0;
  ButtonStyle buttonStyle_ = ButtonStyle::Confirm;
};
