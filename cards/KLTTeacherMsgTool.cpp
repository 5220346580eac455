/*
 * Draws a bar with the number of class members on the left and an invite button on the right, and
 * slides it in and out vertically. Taps are passed to handlers set from outside, with the bar
 * itself as argument, and an unset handler is skipped. Frames are worked out by hand at each
 * layout, since the count's width moves the caption beside it.
 */
#include "cards/KLTTeacherMsgTool.h"

#include "cards/KLTMessageCardLayout.h"
#include "platform/foundation/Bundle.h"
#include "platform/views/Image.h"
#include "platform/views/Text.h"
#include "ui/KLTColor.h"

using views::Rect;

namespace {
const views::Color kText = views::Color::rgb(68, 68, 68);
using foundation::localized;
}  // namespace

KLTTeacherMsgTool::KLTTeacherMsgTool() {
  setBackgroundColor(views::Color::white());
  iconMember_ = std::make_shared<views::ImageView>();
  iconMember_->setImage(views::Image::named("class_member_icon"));
  addSubview(iconMember_);
  labCount_ = std::make_shared<views::Label>();
  labCount_->setFont(views::Font::bold(16));
  labCount_->setTextColor(KLTColor::blueColor01());
  addSubview(labCount_);
  labMember_ = std::make_shared<views::Label>();
  labMember_->setFont(views::Font::system(12));
  labMember_->setTextColor(kText);
  labMember_->setText(localized("TEXT_CLASS_MEMBER_COUNT"));
  addSubview(labMember_);
  // Has no title or image: it lies over the icon, count and caption, added after them, so that a
  // tap anywhere on the left half counts.
  btnMember_ = std::make_shared<views::Button>();
  btnMember_->addTarget([this] { onMemberClick(); }, views::ControlEvent::TouchUpInside);
  addSubview(btnMember_);
  btnInvite_ = std::make_shared<views::Button>();
  btnInvite_->setTitle(localized("TEXT_CLASS_INVITE"));
  btnInvite_->setTitleColor(views::Color::white());
  btnInvite_->titleLabel()->setFont(views::Font::system(14));
  btnInvite_->setBackgroundColor(KLTColor::blueColor01());
  btnInvite_->layer().setCornerRadius(4);
  btnInvite_->addTarget([this] { onInviteClick(); }, views::ControlEvent::TouchUpInside);
  addSubview(btnInvite_);
  line_ = std::make_shared<views::View>();
  line_->setBackgroundColor(views::Color::rgb(225, 220, 212));
  addSubview(line_);
  // Comes last because it writes to labCount_, which must exist by then.
  setMemberCount(0);
}

// Sets the width only; the height is 0 until a frame is given.
void KLTTeacherMsgTool::awakeFromNib() { setBounds(Rect(0, 0, KLTMessageCardLayout::screenWidth(), 0)); }

void KLTTeacherMsgTool::layoutSubviews() {
  views::View::layoutSubviews();
  const auto b = bounds();
  // The lowest 3 points stay in view when the bar has slid up; the content sits above them.
  const double h = b.height() - 3;
  iconMember_->setFrame(Rect(15, (h - 24) / 2, 24, 24));
  // A count measured at 18 points gets a label of 20, from 45 to 65, and the caption starts at 67.
  const double countWidth = views::measureText(labCount_->text(), labCount_->font()).width + 2;
  labCount_->setFrame(Rect(45, 0, countWidth, h));
  labMember_->setFrame(Rect(45 + countWidth + 2, 0, 80, h));
  btnMember_->setFrame(Rect(0, 0, b.width() / 2, h));
  btnInvite_->setFrame(Rect(b.width() - 15 - 76, (h - 30) / 2, 76, 30));
  line_->setFrame(Rect(0, b.height() - 3, b.width(), 3));
}

void KLTTeacherMsgTool::setMemberCount(std::int64_t count) {
  memberCount_ = count;
  labCount_->setText(std::to_string(count));
  // More digits widen the count, so the caption has to be placed again.
  setNeedsLayout();
}

void KLTTeacherMsgTool::onMemberClick() {
  if (onMemberClickHandler) onMemberClickHandler(*this);
}

void KLTTeacherMsgTool::onInviteClick() {
  if (onInviteClickHandler) onInviteClickHandler(*this);
}

// Both moves are measured from the bar's untransformed place, so calling either twice does not
// move it further.
void KLTTeacherMsgTool::show() { slide(kSlide); }
void KLTTeacherMsgTool::hide() { slide(-kSlide); }

void KLTTeacherMsgTool::slide(double dy) {
  views::View::animate(0.3, [this, dy] {
    setTransform(views::AffineTransform::translation(0, dy));
    // Laying the parent out inside the block lets its pending frame changes move along with the
    // bar.
    if (auto parent = superview()) parent->layoutIfNeeded();
  });
}
