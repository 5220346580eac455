/*
 * Draws the rows of the class member list and turns touches on them into calls on the row item's
 * handlers. When a row appears, the cell copies the item's member and flags into its fixed top
 * tile and, while the row is unfolded, builds a new tile for each parent. A tile then fills its
 * views in updateUI and places them in layoutSubviews. Gestures travel the other way, from the
 * tile's handle through a cell method to the item's handler. Row height and tile frames both rest
 * on the one tile height, so they have to change together.
 */
#include "members/KLTClassMemberCell.h"

#include "members/KLTMemberEntity.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Button.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "ui/KLTColor.h"

using foundation::Json;
namespace json = foundation::json;
using views::Rect;

namespace {

constexpr double kTileHeight = KLTMemberItemView::kHeight;
// Room for the index bar at the right edge of the list.
constexpr double kIndexBarRoom = 36;

// Reads the creator mark as a boolean or as a number: true and 1 both count, while a missing key,
// a member that is no object or a value that can't be read as a number gives false.
bool isCreate(const Json& member) {
  if (!member.is_object() || !member.contains("is_create")) return false;
  const auto& v = member["is_create"];
  if (v.is_boolean()) return v.get<bool>();
  return foundation::json::int64Value(v).value_or(0) != 0;
}

// Height, tiles and tap lookup all go by this list's size and positions, so they agree only as
// long as they all read the parents through here.
Json parentsOf(const Json& member) { return foundation::json::listAt(member, "parents").value(); }

// "%@<suffix><%@>" with both, "%@<suffix>" with one of them or equal values, empty with neither.
std::string joinedName(const std::string& shown, const std::string& actual, const char* suffix) {
  // With shown "Amy", actual "Bea" and the suffix "同学" this gives "Amy同学<Bea>"; when both are
  // "Amy" the next line gives "Amy同学".
  if (!shown.empty() && !actual.empty() && shown != actual) return shown + suffix + "<" + actual + ">";
  if (!shown.empty()) return shown + suffix;
  if (!actual.empty()) return actual + suffix;
  return "";
}

}  // namespace

// ---- KLTMemberItemView ---------------------------------------------------------------------------------------------

KLTMemberItemView::KLTMemberItemView() {
  // Added first so that the press colour lies behind the other views, and closed to touches
  // because it only carries a colour.
  stateView = std::make_shared<views::View>();
  stateView->setBackgroundColor(views::Color::clear());
  stateView->setUserInteractionEnabled(false);
  addSubview(stateView);
  ivHeader = std::make_shared<views::ImageView>();
  ivHeader->setContentMode(views::ContentMode::ScaleAspectFit);
  addSubview(ivHeader);
  headLabel = std::make_shared<views::Label>();
  headLabel->setFont(views::Font::system(11));
  headLabel->setTextColor(views::Color::white());
  headLabel->setTextAlignment(views::TextAlignment::Center);
  headLabel->setBackgroundColor(views::Color::clear());
  addSubview(headLabel);
  dotView = std::make_shared<views::ImageView>(views::Image::named("contact_v301_9"));
  addSubview(dotView);
  labName = std::make_shared<views::Label>();
  labName->setFont(views::Font::system(14));
  labName->setTextColor(KLTColor::blackColor01());
  labName->setTextAlignment(views::TextAlignment::Left);
  addSubview(labName);
  phoneLabel = std::make_shared<views::Label>();
  phoneLabel->setFont(views::Font::system(13));
  phoneLabel->setTextColor(KLTColor::grayColor03());
  phoneLabel->setTextAlignment(views::TextAlignment::Left);
  addSubview(phoneLabel);
  labTag = std::make_shared<views::Label>();
  labTag->setFont(views::Font::bold(12));
  labTag->setTextColor(views::Color::rgb(191, 188, 184));
  labTag->setTextAlignment(views::TextAlignment::Right);
  addSubview(labTag);
  btnAction = std::make_shared<views::Button>(views::Button::Type::Custom);
  btnAction->setImage(views::Image::named("contact_v301_6"));
  // The arrow is a picture of the fold state, not a control: with its touches off, a tap on it is
  // left to the tile's own recogniser.
  btnAction->setUserInteractionEnabled(false);
  addSubview(btnAction);
}

// Gestures are attached here and not in the constructor, because the closures and the delegate
// need a shared pointer to the finished tile. The closures hold it weakly: the tile keeps its
// recognisers, and a strong pointer back would keep the tile alive for good.
std::shared_ptr<KLTMemberItemView> KLTMemberItemView::make() {
  auto tile = std::make_shared<KLTMemberItemView>();
  std::weak_ptr<KLTMemberItemView> weak = tile;
  auto tap = std::make_shared<views::TapGestureRecognizer>([weak](views::GestureRecognizer& r) {
    auto self = weak.lock();
    if (!self) return;
    self->showState(r.state());
    // A tap is reported once, when it ends; the other states only change the colour.
    if (r.state() == views::GestureState::Ended && self->selecionHandle) self->selecionHandle(*self);
  });
  auto press = std::make_shared<views::LongPressGestureRecognizer>([weak](views::GestureRecognizer& r) {
    auto self = weak.lock();
    if (!self) return;
    self->showState(r.state());
    // A long press is reported as it begins, with the finger still down, so its later states must
    // not report it again.
    if (r.state() == views::GestureState::Began && self->longPressSelecionHandle) self->longPressSelecionHandle(*self);
  });
  tap->setDelegate(tile);
  press->setDelegate(tile);
  tile->addGestureRecognizer(tap);
  tile->addGestureRecognizer(press);
  return tile;
}

// Uses the delegate's question as an early moment to colour the tile, since showState counts a
// recogniser still in Possible as pressed. No gesture is refused here.
bool KLTMemberItemView::gestureRecognizerShouldBegin(views::GestureRecognizer& recognizer) {
  showState(recognizer.state());
  return true;
}

void KLTMemberItemView::showState(views::GestureState state) {
  using S = views::GestureState;
  // States outside these three, Ended among them, take the colour away again.
  const bool pressed = state == S::Possible || state == S::Began || state == S::Changed;
  stateView->setBackgroundColor(pressed ? KLTColor::grayColor01() : views::Color::clear());
}

// Pairs the shown name with the actual one: nickname and name for a teacher, student_name and
// student_primitive_name for a student. Other types give an empty string; parent tiles build their
// text in updateUI instead.
std::string KLTMemberItemView::displayName(const Json& member) {
  switch (MemberKeys::userType(member)) {
    case KLTUserTypeTeacher:
      return joinedName(json::stringValue(member, "teacher_nick_name").value_or(""),
                        json::stringValue(member, "name").value_or(""), "老师");
    case KLTUserTypePupil:
      return joinedName(json::stringValue(member, "student_name").value_or(""),
                        json::stringValue(member, "student_primitive_name").value_or(""), "同学");
    default:
      return "";
  }
}

// Lengths count UTF-16 units, so a character outside the basic plane counts as two. For a student,
// "AB" is returned whole, while "ABCD" has length 4 and is cut from position 2, giving "CD".
std::optional<std::string> KLTMemberItemView::headText(const Json& member) {
  const auto type = MemberKeys::userType(member);
  if (type == KLTUserTypePupil) {
    const auto name = json::stringValue(member, "student_primitive_name").value_or("");
    const auto length = foundation::str::utf16Length(name);
    // Also keeps the subtraction below in range: length - 2 is worked out only from 3 upwards.
    if (length < 3) return name;
    // The last two units, widened to a whole character when the cut would fall inside a surrogate pair.
    return foundation::str::utf16Substring(name, length - 2);
  }
  if (type == KLTUserTypeTeacher) {
    return foundation::str::utf16Prefix(json::stringValue(member, "name").value_or(""), 1,
                                        foundation::str::Split::Longer);
  }
  return std::nullopt;
}

// Setting `member` or a flag changes nothing on screen until this runs, so callers set them all
// first. Both branches of each choice write their views, which keeps a reused tile from showing
// parts of its former member.
void KLTMemberItemView::updateUI() {
  const auto type = MemberKeys::userType(member);
  btnAction->setImage(views::Image::named(isExpand ? "contact_v301_7" : "contact_v301_6"));
  const auto phone = json::stringValue(member, "phone").value_or("");
  phoneLabel->setText(isTeacherScan ? phone : "");
  // Remembered for layoutSubviews, which divides the height between name and phone by it; the
  // setNeedsLayout at the end brings that about.
  phoneShown_ = isTeacherScan && !phone.empty();
  phoneLabel->setHidden(!phoneShown_);

  const bool creator = isCreate(member);
  labTag->setText(creator ? foundation::Bundle::main().localizedString("TEXT_MEMBER_CREATEOR") : "");
  labTag->setHidden(!creator);
  // Tag and arrow share the right edge, so the arrow gives way on the creator's tile.
  btnAction->setHidden(creator || !isShowArc);

  if (isSub) {
    headLabel->setHidden(true);
    ivHeader->setImage(views::Image::named("contact_v301_22"));
  } else {
    headLabel->setHidden(false);
    ivHeader->setImage(views::Image::named(type == KLTUserTypeTeacher ? "contact_v301_1" : "contact_v301_3"));
    // A member of another type gets no head text of its own: clear what a reused tile showed before.
    headLabel->setText(headText(member).value_or(""));
  }
  // The dot shows only for a status of exactly 41 on a member who is not a student; a missing
  // status reads as 0 and hides it.
  const auto status = foundation::json::int64Value(member, "user_status").value_or(0);
  dotView->setHidden(status != 41 || type == KLTUserTypePupil);

  if (isSub) {
    views::TextAttributes lead, relationLook;
    lead.font = relationLook.font = views::Font::system(14);
    lead.color = KLTColor::blackColor01();
    relationLook.color = KLTColor::grayColor03();
    views::AttributedString text("家长 ", lead);
    // The relation falls back to the parent's name when identity_name is missing or empty; with
    // neither, the leading word stands alone.
    auto relation = json::stringValue(member, "identity_name").value_or("");
    if (relation.empty()) relation = json::stringValue(member, "name").value_or("");
    if (!relation.empty()) text.append(relation, relationLook);
    labName->setAttributedText(text);
  } else {
    // Drops attributed text left from an earlier use as a parent tile before the plain name is
    // set.
    labName->setAttributedText(std::nullopt);
    labName->setText(displayName(member));
  }
  setNeedsLayout();
}

void KLTMemberItemView::layoutSubviews() {
  const auto b = bounds();
  stateView->setFrame(b);
  const double headY = 4;
  const double head = 44;
  ivHeader->setFrame(Rect(14, headY, head, head));
  headLabel->setFrame(ivHeader->frame());
  // The dot sits inside the head's upper right corner: x is 14 + 44 - 4 - 8 = 46, so it ends at
  // 54, 4 short of the head's right edge at 58.
  dotView->setFrame(Rect(14 + head - 4 - 8, headY + 4, 8, 8));
  const double centerY = headY + head / 2;

  const auto tagSize = labTag->sizeThatFits({b.size.width, 20});
  labTag->setFrame(Rect(b.size.width - tagSize.width, centerY - tagSize.height / 2, tagSize.width, tagSize.height));
  const auto arrow = btnAction->currentImage().size();
  btnAction->setFrame(Rect(b.size.width - arrow.width, centerY - arrow.height / 2, arrow.width, arrow.height));

  const double x = 14 + head + 7;
  const double width = std::max(0.0, b.size.width - x);
  const double nameHeight = 17;
  const double phoneHeight = phoneShown_ ? 16 : 0;
  const double gap = phoneShown_ ? 7 : 0;
  // The text block is centred on the head, at y 26. With a phone it is 17 + 7 + 16 = 40 high and
  // starts at 6, the name ending at 23 and the phone running from 30 to 46. Without one the
  // minimum of 30 applies and the name fills it from 11 to 41.
  const double block = std::max(30.0, nameHeight + gap + phoneHeight);
  const double top = centerY - block / 2;
  if (phoneShown_) {
    labName->setFrame(Rect(x, top, width, nameHeight));
    phoneLabel->setFrame(Rect(x, top + nameHeight + gap, width, block - nameHeight - gap));
  } else {
    labName->setFrame(Rect(x, top, width, block));
    phoneLabel->setFrame(Rect(x, top + block, width, 0));
  }
}

// ---- KLTClassMemberCell --------------------------------------------------------------------------------------------

KLTClassMemberCell::KLTClassMemberCell(views::TableViewCellStyle style, std::string reuseIdentifier)
    : KPBaseTableViewCell(style, std::move(reuseIdentifier)) {
  build();
}

void KLTClassMemberCell::build() {
  applyColors();
  studentView = KLTMemberItemView::make();
  contentView().addSubview(studentView);
  subItemView = std::make_shared<views::View>();
  contentView().addSubview(subItemView);
}

// Called again after the base class's cellDidLoad and awakeFromNib, so that these colours have the
// last word over whatever the base sets there.
void KLTClassMemberCell::applyColors() {
  setBackgroundColor(views::Color::white());
  setNormalBackgroundColor(views::Color::white());
  setSelectionBackgroundColor(views::Color::rgb(249, 248, 247));
}

void KLTClassMemberCell::cellDidLoad() {
  KPBaseTableViewCell::cellDidLoad();
  applyColors();
  // The tiles report to this cell; the cell is made shared only now, so the blocks are set here.
  auto weak = foundation::weak_this(this);
  studentView->selecionHandle = [weak](KLTMemberItemView&) {
    if (auto self = weak.lock()) self->tapCellItem();
  };
  studentView->longPressSelecionHandle = [weak](KLTMemberItemView&) {
    if (auto self = weak.lock()) self->longTapCell();
  };
  // The head picture takes touches of its own: a tap there is the row's own selection.
  studentView->ivHeader->setUserInteractionEnabled(true);
  studentView->ivHeader->addGestureRecognizer(
      std::make_shared<views::TapGestureRecognizer>([weak](views::GestureRecognizer& r) {
        if (r.state() != views::GestureState::Ended) return;
        if (auto self = weak.lock()) self->tapCellItemHead();
      }));
}

void KLTClassMemberCell::awakeFromNib() {
  KPBaseTableViewCell::awakeFromNib();
  applyColors();
}

// Works from the item alone, without a cell. An item of another class or a folded row gets one
// tile's height; an unfolded student with 2 parents gets 52 + 52 × 2 = 156, which is what
// layoutSubviews fills.
double KLTClassMemberCell::heightWithItem(const std::shared_ptr<views::TableFormItem>& item,
                                          const views::TableFormManager&) {
  auto row = std::dynamic_pointer_cast<KLTClassMemberItem>(item);
  if (!row || !row->isShowParents) return kTileHeight;
  const auto n = static_cast<float>(parentsOf(row->member()).size());
  return static_cast<double>(static_cast<float>(kTileHeight) + static_cast<float>(kTileHeight) * n);
}

// Cells are reused, so whatever depends on the row is set anew here. Without an item the cell
// keeps what it showed.
void KLTClassMemberCell::cellWillAppear() {
  KPBaseTableViewCell::cellWillAppear();
  auto row = memberItem();
  if (!row) return;
  const auto member = row->member();
  studentView->member = member;
  studentView->isSub = false;
  studentView->isTeacherScan = row->isTeacherScan;
  // The arrow depends on the type alone: a student with an empty parent list has one too.
  studentView->isShowArc = MemberKeys::userType(member) == KLTUserTypePupil;
  studentView->isExpand = row->isShowParents;

  // The former row's parent tiles are taken out even when this row is folded; otherwise they would
  // pile up as the cell is reused.
  subItemView->setHidden(!row->isShowParents);
  while (!subItemView->subviews().empty()) subItemView->subviews().back()->removeFromSuperview();
  if (row->isShowParents) {
    auto weak = foundation::weak_this(this);
    const auto parents = parentsOf(member);
    for (std::size_t i = 0; i < parents.size(); ++i) {
      auto tile = KLTMemberItemView::make();
      // The tag is the parent's position in the list, and tapSubItem and longTapSubCell find the
      // parent again by it.
      tile->setTag(static_cast<std::int64_t>(i));
      tile->isSub = true;
      tile->isShowArc = false;
      tile->isTeacherScan = row->isTeacherScan;
      tile->member = parents[i];
      tile->selecionHandle = [weak](KLTMemberItemView& t) {
        if (auto self = weak.lock()) self->tapSubItem(t.tag());
      };
      tile->longPressSelecionHandle = [weak](KLTMemberItemView& t) {
        if (auto self = weak.lock()) self->longTapSubCell(t.tag());
      };
      subItemView->addSubview(tile);
      tile->updateUI();
    }
  }
  studentView->updateUI();
  setNeedsLayout();
}

// Tiles stop 36 short of the right edge to leave room for the index bar. Parent tile i lies at y =
// 52 × i inside a container that itself starts below the student's tile.
void KLTClassMemberCell::layoutSubviews() {
  KPBaseTableViewCell::layoutSubviews();
  const auto b = contentView().bounds();
  const double width = std::max(0.0, b.size.width - kIndexBarRoom);
  studentView->setFrame(Rect(0, 0, width, kTileHeight));
  subItemView->setFrame(Rect(0, kTileHeight, b.size.width, std::max(0.0, b.size.height - kTileHeight)));
  double y = 0;
  for (const auto& tile : subItemView->subviews()) {
    tile->setFrame(Rect(0, y, width, kTileHeight));
    y += kTileHeight;
  }
}

// A tap on the head uses the row's selectionHandler and leaves currMember alone, unlike a tap
// elsewhere on the tile, so the two can lead to different actions.
void KLTClassMemberCell::tapCellItemHead() {
  auto row = memberItem();
  if (row && row->selectionHandler) row->selectionHandler(row);
}

void KLTClassMemberCell::tapCellItem() {
  auto row = memberItem();
  if (!row || !row->selectionCellItemHandler) return;
  row->currMember = row->member();
  row->selectionCellItemHandler(row, false);
}

// The item's deletionHandler serves as the long-press action. It may be unset, and then the press
// does nothing.
void KLTClassMemberCell::longTapCell() {
  auto row = memberItem();
  if (!row || !row->deletionHandler) return;
  row->currMember = row->member();
  row->deletionHandler(row);
}

// The parents are read again from the item, whose data may differ from what the tiles were built
// from, hence the range check: with 2 parents, tags 0 and 1 pass and 2 is ignored.
void KLTClassMemberCell::tapSubItem(std::int64_t index) {
  auto row = memberItem();
  if (!row) return;
  const auto parents = parentsOf(row->member());
  if (index < 0 || static_cast<std::size_t>(index) >= parents.size() || !row->selectionCellItemHandler) return;
  row->currMember = parents[static_cast<std::size_t>(index)];
  row->selectionCellItemHandler(row, true);
}

void KLTClassMemberCell::longTapSubCell(std::int64_t index) {
  auto row = memberItem();
  if (!row) return;
  const auto parents = parentsOf(row->member());
  if (index < 0 || static_cast<std::size_t>(index) >= parents.size() || !row->deletionHandler) return;
  // Set before the call, because the handler learns from currMember which parent was pressed.
  row->currMember = parents[static_cast<std::size_t>(index)];
  row->deletionHandler(row);
}

// ---- KLTMemberAddCell ----------------------------------------------------------------------------------------------

KLTMemberAddCell::KLTMemberAddCell(views::TableViewCellStyle style, std::string reuseIdentifier)
    : KPBaseTableViewCell(style, std::move(reuseIdentifier)) {
  addButton = std::make_shared<views::Button>(views::Button::Type::Custom);
  addButton->setImage(views::Image::named("contact_v301_2"));
  addButton->setImageContentMode(views::ContentMode::ScaleAspectFit);
  // With its touches off, the picture leaves a tap to the row, whose selectionHandler carries the
  // action.
  addButton->setUserInteractionEnabled(false);
  contentView().addSubview(addButton);
}

void KLTMemberAddCell::cellDidLoad() {
  KPBaseTableViewCell::cellDidLoad();
  setBackgroundColor(views::Color::white());
  setNormalBackgroundColor(views::Color::white());
  setSelectionBackgroundColor(views::Color::rgb(249, 248, 247));
}

void KLTMemberAddCell::awakeFromNib() {
  KPBaseTableViewCell::awakeFromNib();
  cellDidLoad();
}

void KLTMemberAddCell::layoutSubviews() {
  KPBaseTableViewCell::layoutSubviews();
  const auto b = contentView().bounds();
  // In a row 52 high the top is (52 - 44) / 2 = 4, so the picture lines up with the head pictures
  // of the member tiles.
  addButton->setFrame(Rect(14, (b.size.height - 44) / 2, 44, 44));
}
