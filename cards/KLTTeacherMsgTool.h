#pragma once
// The teacher's tool bar at the top of the class message screen: the class's member count beside a member icon,
// a members button and an invite button, reporting taps through handlers (a tap without a handler does nothing).
// Built in code under the interface file name "KLTTeacherMsgTool"; its height comes from the screen's layout.
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/views/Button.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/View.h"

class KLTTeacherMsgTool : public views::View {
 public:
  using Handler = std::function<void(KLTTeacherMsgTool&)>;
  static constexpr double kSlide = 56;

  KLTTeacherMsgTool();
  std::string className() const override { return "KLTTeacherMsgTool"; }
  // The bounds become (0, 0, screen width, 0).
  void awakeFromNib();
  void layoutSubviews() override;

  std::int64_t memberCount() const { return memberCount_; }
  // Keeps the count and shows it in decimal.
  void setMemberCount(std::int64_t count);
  const std::shared_ptr<views::ImageView>& iconMember() const { return iconMember_; }
  const std::shared_ptr<views::Label>& labCount() const { return labCount_; }
  const std::shared_ptr<views::Button>& btnMember() const { return btnMember_; }
  const std::shared_ptr<views::Button>& btnInvite() const { return btnInvite_; }

  void onMemberClick();
  void onInviteClick();
  // Over 0.3 s to a translation of (0, 56) / (0, −56) from the laid-out place.
  void show();
  void hide();

  Handler onMemberClickHandler;
  Handler onInviteClickHandler;

 private:
  void slide(double dy);

  std::int64_t memberCount_ = 0;
  std::shared_ptr<views::ImageView> iconMember_;
  std::shared_ptr<views::Label> labCount_, labMember_;
  std::shared_ptr<views::Button> btnMember_, btnInvite_;
  std::shared_ptr<views::View> line_;
};
