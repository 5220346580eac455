/*
 * Builds form rows with a caption over a text field, and shows an error notice made of two tagged
 * views placed in the cell's superview, not in the cell. A notification naming the cell reaches
 * onNotice, which shows or removes the notice. Since the notice is looked up by tag among the
 * superview's children, the rows of a table share a single one, and showing it for another row
 * moves it there. The phone and role cell runs the base layout first and then divides the row in
 * two.
 */
#include "ui/KLTContactEditorCell.h"

#include "platform/foundation/JsonUtil.h"
#include "platform/views/Gesture.h"
#include "platform/views/ImageView.h"
#include "ui/KLTColor.h"

using views::Rect;

namespace {

constexpr double kTopInset = 10;
constexpr double kSideInset = 14;
constexpr double kCaptionHeight = 11;
constexpr double kFieldHeight = 17;
constexpr double kFlagSize = 12;
// The notice bubble's colour.
const views::Color kNoticeColor = views::Color::rgb(67, 69, 75, 0.9);

void styleCaption(views::Label& label) {
  label.setFont(views::Font::system(9));
  label.setTextColor(views::Color::gray());
}

// Caption at the top, field 8 below it, ending at the area's bottom.
void layoutCaptionAndField(const views::View& area, views::View& caption, views::View& field) {
  // Caption and field are pinned to opposite ends, so the gap of 8 holds for an area 36 high (11 +
  // 8 + 17), which is a cell 60 high less the insets of 10 and 14. A taller cell widens the gap.
  const auto b = area.bounds();
  caption.setFrame(Rect(0, 0, b.size.width, kCaptionHeight));
  field.setFrame(Rect(0, b.size.height - kFieldHeight, b.size.width, kFieldHeight));
}

}  // namespace

std::shared_ptr<views::View> KLTContactEditorCell::noticeView(const views::View& rows, std::int64_t tag) {
  // Only the rows' own subviews: views inside the cells may carry the same tags.
  for (const auto& v : rows.subviews())
    if (v->tag() == tag) return v;
  return nullptr;
}

std::shared_ptr<KLTContactEditorCell> KLTContactEditorCell::visibleAt(const std::shared_ptr<views::TableView>& table,
                                                                     std::int64_t row) {
  if (!table) return nullptr;
  // Only the row number is compared, and section 0 is asked for, so this works for tables with one
  // section. A visible cell of another class gives null through the dynamic cast.
  for (const auto& path : table->indexPathsForVisibleRows()) {
    if (path.row == row) return std::dynamic_pointer_cast<KLTContactEditorCell>(table->cellForRow({0, row}));
  }
  return nullptr;
}

void KLTContactEditorCell::beginEditingAt(const std::shared_ptr<views::TableView>& table, std::int64_t row) {
  auto cell = visibleAt(table, row);
  if (cell && !cell->textField()->isFirstResponder()) cell->textField()->becomeFirstResponder();
}

KLTContactEditorCell::KLTContactEditorCell(views::TableViewCellStyle style, std::string reuseIdentifier)
    : views::TableViewCell(style, std::move(reuseIdentifier)) {
  auto& content = contentView();
  leftView_ = std::make_shared<views::View>();
  leftView_->setBackgroundColor(backgroundColor());
  topTitleLabel_ = std::make_shared<views::Label>();
  styleCaption(*topTitleLabel_);
  textField_ = std::make_shared<KPTextField>();
  textField_->setFont(views::Font::system(14));
  leftView_->addSubview(topTitleLabel_);
  leftView_->addSubview(textField_);
  content.addSubview(leftView_);
  footerLine_ = std::make_shared<views::View>();
  footerLine_->setBackgroundColor(KLTColor::grayColor04());
  content.addSubview(footerLine_);
  isRequireFlag_ = std::make_shared<PolygonView>();
  isRequireFlag_->setBackgroundColor(views::Color::clear());
  isRequireFlag_->setFillColor(KLTColor::blueColor01());
  content.addSubview(isRequireFlag_);
  // The two setters use the flag view and the text field, so they can run only after both exist.
  setIsRequire(false);
  setCanEditable(false);
  // No sender is named here, so the callback also hears notices meant for other cells; onNotice
  // sorts them out.
  noticeToken_ = foundation::NotificationCenter::defaultCenter().addObserver(
      TextFieldValueErrorNotification, nullptr, [this](const foundation::Notification& n) { onNotice(n); });
}

void KLTContactEditorCell::setIsRequire(bool require) {
  isRequire_ = require;
  if (require) {
    // The three points form the lower right half of the 12 point square, with the right angle in
    // the cell's corner.
    isRequireFlag_->setPolygonWithPoints({{kFlagSize, 0}, {kFlagSize, kFlagSize}, {0, kFlagSize}});
  } else {
    isRequireFlag_->clearPolygon();
  }
  isRequireFlag_->setNeedsDisplay();
}

void KLTContactEditorCell::setCanEditable(bool editable) {
  canEditable_ = editable;
  textField_->setUserInteractionEnabled(editable);
}

void KLTContactEditorCell::onNotice(const foundation::Notification& notification) {
  // any_cast matches the exact type only: a sender that posts a pointer to the cell class, or a
  // non-const view pointer, is ignored. It has to post a const views::View*.
  const auto* object = std::any_cast<const views::View*>(&notification.object);
  if (!object || *object != this) return;
  // A missing or unreadable flag counts as false and so removes the notice.
  const auto show = foundation::json::boolValue(notification.userInfo, "isShowAction").value_or(false);
  if (show) {
    showNoticePopMessage(foundation::json::stringValue(notification.userInfo, "msg").value_or(""));
  } else {
    disMissPop();
  }
}

void KLTContactEditorCell::showNoticePopMessage(const std::string& message) {
  // The notice lives in the superview so that it can reach beyond the row's own area. A cell that
  // is not in a table has nowhere to put it and does nothing.
  auto table = superview();
  if (!table) return;
  const double width = bounds().size.width;
  auto icon = noticeView(*table, kNoticeIconTag);
  auto notice = std::dynamic_pointer_cast<KLTPopoverView>(noticeView(*table, kNoticeTag));
  // Icon and bubble are added and removed as a pair, so finding the bubble means the icon is there
  // too. Code that removes just one of them would break this.
  const bool isNew = !notice;
  if (isNew) {
    icon = std::make_shared<views::ImageView>(views::Image::named("contact_alert_icon"));
    icon->setTag(kNoticeIconTag);
    icon->sizeToFit();
    table->addSubview(icon);
  }
  // The field's position is needed in the table's coordinates, because icon and bubble are placed
  // there.
  const auto fieldFrame = textField_->convertRect(textField_->bounds(), table.get());
  const auto iconSize = icon->bounds().size;
  // The field has no accessory view, so the icon sits 5 pt inside the row's right edge.
  icon->setCenter({frame().origin.x + width - iconSize.width / 2 - 5, fieldFrame.center().y});
  // In a row 320 wide the bubble runs from 150 to 310, which leaves 10 at the right edge, and
  // starts 2 below the icon. It depends on the icon's frame, so the icon must be placed first.
  const Rect bubble(width * 0.5 - 10, icon->frame().maxY() + 2, width * 0.5, 45);
  if (isNew) {
    notice = std::make_shared<KLTPopoverView>(bubble, KLTPopoverDirectionTop);
    notice->setTextEdgeInsets({8, 8, 8, 8});
    notice->setPopBgColor(kNoticeColor);
    notice->msgLabel()->setFont(views::Font::system(14));
    notice->setArcPaddingInDirection(width * 0.5 - 16);
    notice->setTag(kNoticeTag);
    notice->setPopMessage(message);
    table->addSubview(notice);
  } else {
    notice->setFrame(bubble);
  }
}

// The views are found by tag and not by the row that showed them, so a call on one cell also takes
// away a notice standing at another row.
void KLTContactEditorCell::disMissPop() {
  auto table = superview();
  if (!table) return;
  for (auto tag : {kNoticeIconTag, kNoticeTag}) {
    if (auto v = noticeView(*table, tag)) v->removeFromSuperview();
  }
}

void KLTContactEditorCell::layoutSubviews() {
  views::TableViewCell::layoutSubviews();
  const auto b = bounds();
  leftView_->setFrame(
      Rect(kSideInset, kTopInset, b.size.width - 2 * kSideInset, b.size.height - kTopInset - kSideInset));
  // Must follow leftView_'s new frame, because the helper reads that view's bounds.
  layoutCaptionAndField(*leftView_, *topTitleLabel_, *textField_);
  footerLine_->setFrame(Rect(0, b.size.height - 0.5, b.size.width, 0.5));
  isRequireFlag_->setFrame(Rect(b.size.width - kFlagSize, b.size.height - kFlagSize, kFlagSize, kFlagSize));
}

KLTContactEditorPhoneRoleCell::KLTContactEditorPhoneRoleCell(views::TableViewCellStyle style,
                                                             std::string reuseIdentifier)
    : KLTContactEditorCell(style, std::move(reuseIdentifier)) {
  auto& content = contentView();
  rightManagerView_ = std::make_shared<views::View>();
  rightManagerView_->setBackgroundColor(leftView_->backgroundColor());
  rightLabel_ = std::make_shared<views::Label>();
  styleCaption(*rightLabel_);
  rightTextField_ = std::make_shared<KPTextField>();
  rightTextField_->setFont(views::Font::system(14));
  // The role field only displays its text; with touches off it does not take the taps meant for
  // the recogniser on rightManagerView_.
  rightTextField_->setUserInteractionEnabled(false);
  rightManagerView_->addSubview(rightLabel_);
  rightManagerView_->addSubview(rightTextField_);
  // The role part lies beneath the required marker.
  content.insertSubviewBelow(rightManagerView_, isRequireFlag());
  rightFooterLine_ = std::make_shared<views::View>();
  rightFooterLine_->setBackgroundColor(KLTColor::grayColor04());
  content.addSubview(rightFooterLine_);
  // Both recognisers hold a raw this since they belong to the cell's own views, and they look up
  // the handler at the time of the tap, so it may be set or changed later.
  rightManagerView_->addGestureRecognizer(
      std::make_shared<views::TapGestureRecognizer>([this](views::GestureRecognizer&) {
        if (choiceActionHandle) choiceActionHandle(*this);
      }));
  leftView_->addGestureRecognizer(std::make_shared<views::TapGestureRecognizer>([this](views::GestureRecognizer&) {
    // While the phone is being typed, a tap on its part must not start the edit action again.
    if (textField()->isEditing()) return;
    if (editActionHandle) editActionHandle(*this);
  }));
}

// The base pass gives the left part and the line the full width, and this pass then overrides
// them. In a row 320 wide the role part starts at 320 - 14 - 124 = 182 and the phone part runs
// from 14 to 168. The bottom line has the same 14 point gap, from 168 to 182. The required marker
// keeps its base position, over the role part's corner.
void KLTContactEditorPhoneRoleCell::layoutSubviews() {
  KLTContactEditorCell::layoutSubviews();
  const auto b = bounds();
  const double height = b.size.height - kTopInset - kSideInset;
  rightManagerView_->setFrame(Rect(b.size.width - kSideInset - kRoleWidth, kTopInset, kRoleWidth, height));
  layoutCaptionAndField(*rightManagerView_, *rightLabel_, *rightTextField_);
  leftView_->setFrame(Rect(kSideInset, kTopInset, rightManagerView_->frame().minX() - kSideInset - kSideInset, height));
  // Laid out a second time because the left part has shrunk, from 292 to 154 in that example.
  layoutCaptionAndField(*leftView_, *topTitleLabel(), *textField());
  footerLine()->setFrame(Rect(0, b.size.height - 0.5, leftView_->frame().maxX(), 0.5));
  rightFooterLine_->setFrame(Rect(rightManagerView_->frame().minX(), b.size.height - 0.5,
                                  b.size.width - rightManagerView_->frame().minX(), 0.5));
}
