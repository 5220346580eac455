#pragma once
// The invite panel (interface file "KLTInviteListView", built in code): the class's school and name, its class
// number, then one row per channel, each a button whose tag is its channel index:
//   0 invite from another class (a row whose height is layoutOtherHeight), 1 WeChat, 2 QQ, 3 SMS, 4 copy link.
// A tap records the channel's usage event, then tells the delegate and the handler the index. The panel is shown
// in the prompt's pop-up; the caller sets its width, and its height is that of its rows once a class is set.
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/views/Button.h"
#include "platform/views/Label.h"
#include "platform/views/Layout.h"
#include "platform/views/View.h"
#include "store/KLTClass.h"

class KLTInviteListView;

class KLTInviteListViewDelegate {
 public:
  virtual ~KLTInviteListViewDelegate() = default;
  virtual void inviteViewOnButtonClickedIndex(KLTInviteListView& view, std::int64_t index) {
    (void)view, (void)index;
  }
};

class KLTInviteListView : public views::View {
 public:
  static constexpr double kHeight = 316;
  static constexpr double kOtherHeight = 48;

  KLTInviteListView();
  std::string className() const override { return "KLTInviteListView"; }
  void layoutSubviews() override;
  // Buttons scale their images to fit, white with RGB 249, 248, 247 while pressed.
  void awakeFromNib();

  std::shared_ptr<views::Label> labClass;
  std::shared_ptr<views::Label> labNum;
  // The height of the row of tag 0.
  views::LayoutConstraint* layoutOtherHeight = nullptr;
  // The channel buttons, by tag.
  std::vector<std::shared_ptr<views::Button>> btnBackgrounds;

  const KLTClassEntityPtr& classObj() const { return classObj_; }
  // Fills the labels ("<school><class>", "TEXT_CLASSNUM" with the class number), collapses the row of tag 0 and
  // makes the frame (0, 0, width rounded up, the header and the four rows left: 264).
  void setClassObj(const KLTClassEntityPtr& classObj);

  std::weak_ptr<KLTInviteListViewDelegate> delegate;
  std::function<void(std::int64_t index)> onInviteClickHandler;

  void onButtonClick(views::Button& button);

 private:
  KLTClassEntityPtr classObj_;
  views::Layout layout_;
};
