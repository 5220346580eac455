/*
 * Builds and fills the table rows of a contact screen: a header with avatar and name, phone rows,
 * a review notebook count and a thin line. Each row creates its views once in cellDidLoad; the
 * later steps use them without a null check, so loading has to come first. Before display, the
 * rows with data pass their item's JSON record to showData, and the header and phone rows then
 * choose a fill method by the item's targetType. Filling sets texts and visibility, while frames
 * are computed in layoutSubviews. Phone rows also write the number they show back to their item,
 * where the screen can watch it.
 */
#include "members/KLTContactDetailRows.h"

#include <cmath>

#include "frame/StringHelpers.h"
#include "members/KLTMemberEntity.h"
#include "platform/di/Container.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/KeyValueCoding.h"
#include "platform/foundation/Strings.h"
#include "platform/views/Button.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "store/KLTMe.h"
#include "store/KLTSignedInUser.h"
#include "ui/KLTColor.h"
#include "ui/KLTConfirmItemCell.h"
#include "ui/KPButton.h"
#include "ui/KPSeperatorView.h"

using foundation::Json;
namespace json = foundation::json;
using views::Rect;

namespace {

// Margin in points at the left of captions and at the right of texts and arrows.
constexpr double kEdge = 14;
// Side of the square arrow image, in points.
constexpr double kArrow = 20;

// The line comes back without a frame; the layoutSubviews of the row that owns it must place it.
std::shared_ptr<views::View> bottomLine() {
  auto line = std::make_shared<KPSeperatorView>();
  line->setSpDirection(KPSeperatorDirectionBottom);
  line->setSpColor(KLTColor::grayColor02());
  line->setBackgroundColor(views::Color::clear());
  return line;
}

// The whole-point part of the 13-pt system font's line height, plus 1.
double numberLineHeight() { return std::floor(views::Font::system(13).lineHeight()) + 1; }

// Captions in two colours are made by appending one styled result to another, as the student phone
// row does.
views::AttributedString styled(const std::string& text, const views::Color& color, double size) {
  views::TextAttributes style;
  style.color = color;
  style.font = views::Font::system(size);
  return views::AttributedString(text, style);
}

// The row's record as JSON (null when it holds none).
Json recordOf(const views::TableFormCell& cell) {
  // A cell without an item, or an item without JSON, gives a null record, so the fill methods must
  // cope with missing keys and fall back to empty text.
  auto item = cell.item();
  auto record = item ? item->datasource().json() : nullptr;
  return record ? *record : Json();
}

// The header and phone rows show a member by its kind; any other kind leaves the row as it is.
template <class Cell>
void showByKind(Cell& cell, std::int64_t kind, const Json& member) {
  // A template because the header and phone cells share these three method names but no base class
  // that declares them.
  if (kind == KLTUserTypeTeacher) cell.showTeacherInfo(member);
  if (kind == KLTUserTypeParent) cell.showParentInfo(member);
  if (kind == KLTUserTypePupil) cell.showStudentInfo(member);
}

// A label with an arrow at the right and a number line below, shared by the phone and count rows.
void layoutCaptionRow(const views::View& content, views::Label& caption, views::View& arrow, views::Label& line,
                      views::View& separator) {
  const auto b = content.bounds();
  arrow.setFrame(Rect(b.size.width - kEdge - kArrow, (b.size.height - kArrow) / 2, kArrow, kArrow));
  const double textWidth = arrow.frame().minX() - 8 - kEdge;
  caption.setFrame(Rect(kEdge, 10, textWidth, 15));
  const double h = numberLineHeight();
  line.setFrame(Rect(kEdge, b.size.height - 10 - h, textWidth, h));
  separator.setFrame(Rect(kEdge, b.size.height - 1, b.size.width - kEdge, 1));
}

}  // namespace

// ---- header row ----------------------------------------------------------------------------------------------------

void KLTContactInfoCell::cellDidLoad() {
  KPBaseTableViewCell::cellDidLoad();
  auto& content = contentView();
  btnHeader = std::make_shared<views::Button>(views::Button::Type::Custom);
  btnHeader->setImage(views::Image::named("contact_big_user"));
  KPButton::setFitImageSize(*btnHeader);
  labName = std::make_shared<views::Label>();
  labName->setNumberOfLines(0);
  labName->setTextColor(KLTColor::greenColor01());
  labName->setFont(views::Font::system(16));
  labIdentify = std::make_shared<views::Label>();
  labIdentify->setTextColor(KLTColor::grayColor03());
  labIdentify->setFont(views::Font::system(13));
  separator_ = bottomLine();
  // The list type is spelled out because the braces mix pointers to different view classes, from
  // which no common type can be deduced.
  for (const auto& v : std::initializer_list<std::shared_ptr<views::View>>{btnHeader, labName, labIdentify, separator_})
    content.addSubview(v);
}

void KLTContactInfoCell::layoutSubviews() {
  KPBaseTableViewCell::layoutSubviews();
  const auto b = contentView().bounds();
  btnHeader->setFrame(Rect(kEdge, 28, 80, 80));
  const double left = btnHeader->frame().maxX() + 8;
  const double width = b.size.width - kEdge - left;
  // In a row 136 high the centre is 68. With offset -10 the name covers 49.5 to 66.5 and the
  // relation 74.5 to 89.5, so the pair sits roughly in the middle; with offset 0 the name alone is
  // centred, from 59.5 to 76.5.
  labName->setFrame(Rect(left, b.size.height / 2 + nameOffset_ - 17.0 / 2, width, 17));
  labIdentify->setFrame(Rect(left, labName->frame().maxY() + 8, width, 15));
  separator_->setFrame(Rect(0, b.size.height - 1, b.size.width, 1));
}

void KLTContactInfoCell::cellWillAppear() {
  KPBaseTableViewCell::cellWillAppear();
  showData(recordOf(*this));
}

void KLTContactInfoCell::showData(const Json& member) {
  auto info = itemAs<KLTContactInfoItem>();
  // The kind comes from the item, not from the record. With an item of another class the labels
  // keep their present texts.
  if (info) showByKind(*this, info->targetType, member);
}

void KLTContactInfoCell::showTeacherInfo(const Json& member) {
  // The nickname wins over the plain name; an empty nickname counts as missing.
  std::string name = json::stringValue(member, "teacher_nick_name").value_or("");
  if (name.empty()) name = json::stringValue(member, "name").value_or("");
  labName->setText(name + "老师");
  nameOffset_ = 0;
  // nameOffset_ is read only in layoutSubviews, so a changed offset needs a new layout pass to
  // move the name.
  setNeedsLayout();
}

void KLTContactInfoCell::showParentInfo(const Json& member) {
  auto info = itemAs<KLTContactInfoItem>();
  std::string prefix;
  // The child's name takes precedence over the relation as the prefix. Child 小明 and parent 王芳 give
  // "小明的家长<王芳>"; without a child name, relation 妈妈 gives "妈妈<王芳>".
  if (info && info->studentName && !info->studentName->empty()) {
    prefix = *info->studentName + "的家长";
  } else {
    prefix = json::stringValue(member, "identity_name").value_or("");
  }
  const std::string name = json::stringValue(member, "name").value_or("");
  std::string shown = prefix;
  // The angle brackets appear only when both parts exist; otherwise whichever part is present
  // stands alone.
  if (!name.empty()) shown = prefix.empty() ? name : prefix + "<" + name + ">";
  labName->setText(shown);
  labIdentify->setText(json::stringValue(member, "identity_name").value_or(""));
  nameOffset_ = -10;
  setNeedsLayout();
}

void KLTContactInfoCell::showStudentInfo(const Json& member) {
  const std::string name = json::stringValue(member, "name").value_or("");
  const std::string studentName = json::stringValue(member, "student_name").value_or("");
  const std::string primitive = json::stringValue(member, "student_primitive_name").value_or("");
  std::string shown;
  // The first non-empty of name, student_name and student_primitive_name is used. The primitive
  // name is added in brackets only when it differs from student_name: 小明 with 李明 gives "小明同学<李明>",
  // while two equal names give "小明同学". If all are empty the label is cleared.
  if (!name.empty()) {
    shown = name + "同学";
  } else if (!studentName.empty()) {
    shown =
        !primitive.empty() && primitive != studentName ? studentName + "同学<" + primitive + ">" : studentName + "同学";
  } else if (!primitive.empty()) {
    shown = primitive + "同学";
  }
  labName->setText(shown);
  nameOffset_ = 0;
  setNeedsLayout();
}

// ---- phone row -----------------------------------------------------------------------------------------------------

void KLTContactPhoneCell::cellDidLoad() {
  KPBaseTableViewCell::cellDidLoad();
  setNormalBackgroundColor(views::Color::white());
  setSelectionBackgroundColor(KLTColor::grayColor01());
  auto& content = contentView();
  labIdentify = std::make_shared<views::Label>();
  labPhone = std::make_shared<views::Label>();
  ivIndicator = std::make_shared<views::ImageView>(views::Image::named("contact_arc_icon"));
  separator_ = bottomLine();
  for (const auto& v :
       std::initializer_list<std::shared_ptr<views::View>>{labIdentify, labPhone, ivIndicator, separator_})
    content.addSubview(v);
}

void KLTContactPhoneCell::layoutSubviews() {
  KPBaseTableViewCell::layoutSubviews();
  // Space for the arrow is kept even when it is hidden, so the texts have the same width for every
  // kind of member.
  layoutCaptionRow(contentView(), *labIdentify, *ivIndicator, *labPhone, *separator_);
}

void KLTContactPhoneCell::cellWillAppear() {
  KPBaseTableViewCell::cellWillAppear();
  showData(recordOf(*this));
}

void KLTContactPhoneCell::showData(const Json& member) {
  auto phoneItem = itemAs<KLTContactPhoneItem>();
  if (phoneItem) showByKind(*this, phoneItem->targetType, member);
}

bool KLTContactPhoneCell::isSelf(const Json& member) {
  const auto mine = KLTSignedInUser::userId();
  // With nobody signed in no row counts as one's own, so shownPhone never shows a parent viewer
  // the full number by mistake of identity.
  if (!mine) return false;
  // The parent screen's record names the parent by "parent_id" (normalised to "oid") and has no "user_id".
  auto theirs = foundation::json::identityValue(member, "user_id");
  if (!theirs) theirs = foundation::json::identityValue(member, "oid");
  return theirs && *theirs == *mine;
}

std::string KLTContactPhoneCell::shownPhone(const Json& member) {
  const bool parentViewer = KLTSignedInUser::userType() == KLTUserTypeParent;
  const Json phone = foundation::json::nonNullValue(member, "phone").value_or(Json());
  // Only a parent looking at someone else's record gets the formatted number. Every other viewer
  // gets the plain value, or an empty text when there is none.
  if (parentViewer && !isSelf(member)) return KLTConfirmItemCell::phoneFormatString(phone);
  return foundation::json::stringValue(phone).value_or("");
}

void KLTContactPhoneCell::showNumber(const std::string& text, bool report) {
  if (!report) return;
  auto phoneItem = itemAs<KLTContactPhoneItem>();
  // Text that fails the number check is not written, and the item keeps the number it had.
  if (phoneItem && Additional::validateNumber(text)) phoneItem->phone.set(text);
}

void KLTContactPhoneCell::showTeacherInfo(const Json& member) {
  labIdentify->setAttributedText(styled("手机号", KLTColor::grayColor03(), 9));
  // Read straight from the record, not through shownPhone, so a teacher's number looks the same to
  // every viewer.
  const std::string number = json::stringValue(member, "phone").value_or("");
  labPhone->setAttributedText(styled(number, KLTColor::blackColor01(), 13));
  ivIndicator->setHidden(true);
  showNumber(number, true);
}

void KLTContactPhoneCell::showParentInfo(const Json& member) {
  labIdentify->setAttributedText(styled("手机号", KLTColor::grayColor03(), 9));
  // The same text is displayed and reported, so the item never receives a number that the viewer's
  // own row does not show.
  const std::string number = shownPhone(member);
  labPhone->setAttributedText(styled(number, KLTColor::blackColor01(), 13));
  ivIndicator->setHidden(true);
  showNumber(number, true);
}

void KLTContactPhoneCell::showStudentInfo(const Json& member) {
  auto caption = styled("家长 ", KLTColor::blackColor01(), 14);
  // Without a usable relation the caption is just "家长 ".
  if (auto relation = MemberKeys::validText(member, "identity_name"))
    caption.append(styled(*relation, KLTColor::grayColor03(), 14));
  labIdentify->setAttributedText(caption);
  labPhone->setAttributedText(styled(shownPhone(member), KLTColor::grayColor03(), 13));
  // The arrow is set in every fill method, since a cell may be filled again for another kind. This
  // row does not call showNumber, so showing a student's parent leaves the item's phone untouched.
  ivIndicator->setHidden(false);
}

// ---- review notebook count row -------------------------------------------------------------------------------------

void KLTContactReviewCountCell::cellDidLoad() {
  KPBaseTableViewCell::cellDidLoad();
  setNormalBackgroundColor(views::Color::white());
  setSelectionBackgroundColor(KLTColor::grayColor01());
  auto& content = contentView();
  nameLabel = std::make_shared<views::Label>();
  nameLabel->setText("复习本");
  nameLabel->setTextColor(KLTColor::grayColor03());
  nameLabel->setFont(views::Font::system(14));
  countLabel = std::make_shared<views::Label>();
  countLabel->setTextColor(KLTColor::blueColor01());
  countLabel->setFont(views::Font::system(13));
  ivIndicator = std::make_shared<views::ImageView>(views::Image::named("contact_arc_icon"));
  separator_ = bottomLine();
  for (const auto& v :
       std::initializer_list<std::shared_ptr<views::View>>{nameLabel, countLabel, ivIndicator, separator_})
    content.addSubview(v);
}

void KLTContactReviewCountCell::layoutSubviews() {
  KPBaseTableViewCell::layoutSubviews();
  layoutCaptionRow(contentView(), *nameLabel, *ivIndicator, *countLabel, *separator_);
}

void KLTContactReviewCountCell::cellWillAppear() {
  KPBaseTableViewCell::cellWillAppear();
  showData(recordOf(*this));
}

void KLTContactReviewCountCell::showData(const Json& count) {
  // The record is the number itself, not an object with a key; a missing or unreadable count shows
  // as 0.
  countLabel->setText(std::to_string(foundation::json::int64Value(count).value_or(0)));
}

// ---- separator row -------------------------------------------------------------------------------------------------

void KLTSepHeightLineCell::cellDidLoad() {
  // This row has no data, so it does not override cellWillAppear.
  KPBaseTableViewCell::cellDidLoad();
  setNormalBackgroundColor(views::Color::white());
  separator_ = bottomLine();
  contentView().addSubview(separator_);
}

void KLTSepHeightLineCell::layoutSubviews() {
  KPBaseTableViewCell::layoutSubviews();
  const auto b = contentView().bounds();
  // The line is inset on the left only: in a 320 x 5 row it starts at x 14, y 4 and is 306 wide.
  separator_->setFrame(Rect(kEdge, b.size.height - 1, b.size.width - kEdge, 1));
}
