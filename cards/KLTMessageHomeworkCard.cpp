/*
 * Sizes, builds and fills the stacked blocks for a message's homework attachments, and reports a
 * tap on a block as that block's attachment. The card makes the blocks from the item's list when
 * it loads; at each appearance the item reads the attachments again and the blocks are refilled by
 * index. A tap goes from the block's recogniser through its tapHook_ to the card's subscription,
 * which passes the homework to the item, where didShowHomeworkDetail sends it on. The static
 * height methods work without a view, so their constants have to agree with both the frame and the
 * constraint layout.
 */
#include "cards/KLTMessageHomeworkCard.h"

#include <algorithm>
#include <cmath>

#include "cards/KLTHomeworkAttachment.h"
#include "cards/KLTMessageCardLayout.h"
#include "cards/KLTMessageCellUtil.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Window.h"
#include "ui/Border.h"
#include "ui/KLTColor.h"

using foundation::Json;
using views::LayoutAttribute;
using views::Rect;
namespace layout = KLTMessageCardLayout;

namespace {

// Priority for the block's sizes and gaps. The icon's edge pins and the side edges that two labels
// copy from the third are left at the layout's default.
constexpr double kRequiredBelow = 800;

// The labels take no touches of their own, so a tap on the text is left to the block's recogniser.
std::shared_ptr<views::Label> lineLabel(double fontSize, const views::Color& colour, int lines) {
  auto label = std::make_shared<views::Label>();
  label->setFont(views::Font::system(fontSize));
  label->setTextColor(colour);
  label->setTextAlignment(views::TextAlignment::Left);
  label->setNumberOfLines(lines);
  label->setUserInteractionEnabled(false);
  return label;
}

}  // namespace

// ---- block ------------------------------------------------------------------------------------------------------

KLTMessageHomeworkCardUnit::KLTMessageHomeworkCardUnit(const Rect& frame) : View(frame) {}

// The constructor makes no subviews, so a block has to come from one of the two factories before
// showData can write to its labels.
std::shared_ptr<KLTMessageHomeworkCardUnit> KLTMessageHomeworkCardUnit::initWithAutolayout() {
  auto unit = std::make_shared<KLTMessageHomeworkCardUnit>();
  unit->layoutMode_ = LayoutModeConstraints;
  unit->initViewsWithAutolayout();
  return unit;
}

std::shared_ptr<KLTMessageHomeworkCardUnit> KLTMessageHomeworkCardUnit::initWithNewFrame(const Rect& frame) {
  auto unit = std::make_shared<KLTMessageHomeworkCardUnit>(frame);
  unit->layoutMode_ = LayoutModeFrames;
  unit->initViewsWithFrame();
  return unit;
}

// 54 is all the height besides the book name: 11 above it, 4 + 12 for the press line, 4 + 12 for
// the count line and 11 below. Changing a gap in either layout means changing it here too.
double KLTMessageHomeworkCardUnit::heightWithHomework(const Json& homework, double superViewWidth) {
  return heightWithContent(homework, superViewWidth) + 54;
}

// The name's width is the block's width less 86: 64 for the icon, 8 between icon and text, and 14
// on the right.
double KLTMessageHomeworkCardUnit::heightWithContent(const Json& homework, double superViewWidth) {
  const views::Font font = views::Font::system(13);
  const std::string bookName = foundation::json::stringValue(KLTHomework::book_name(homework)).value_or("");
  const double measured = layout::textHeight(bookName, font, superViewWidth - 86);
  // The cap matches the two-line limit of labBookInfo_. With a line height of 16, a name measured
  // at 48 gives 32 + 1 = 33, and one measured at 16 gives 17.
  return std::min(measured, 2 * font.lineHeight()) + 1;
}

void KLTMessageHomeworkCardUnit::makeViews() {
  ivIcon_ = std::make_shared<views::ImageView>(views::Image::named("msg_writer_homework_logo"));
  ivIcon_->setContentMode(views::ContentMode::BottomLeft);
  addSubview(ivIcon_);
  labBookInfo_ = lineLabel(13, KLTColor::blackColor01(), 2);
  labPress_ = lineLabel(11, KLTColor::grayColor03(), 1);
  labContent_ = lineLabel(11, KLTColor::grayColor03(), 1);
  addSubview(labBookInfo_);
  addSubview(labPress_);
  addSubview(labContent_);
}

// Places the subviews once, from the frame given at creation; a later change of the block's frame
// does not move them.
void KLTMessageHomeworkCardUnit::initViewsWithFrame() {
  makeViews();
  const double w = std::ceil(frame().width()), h = std::ceil(frame().height());
  ivIcon_->setFrame({0, 0, 64, h});
  const double x = 64 + 8;
  // Taking 54 off again leaves the height that heightWithContent gave. For a block 71 high the
  // name gets 17 and ends at 28, the press line runs from 32 to 44 and the count line from 48 to
  // 60, which leaves 11 below.
  labBookInfo_->setFrame({x, 11, w - 86, h - 54});
  const double bookBottom = labBookInfo_->frame().y() + std::ceil(labBookInfo_->frame().height());
  const double lineWidth = std::ceil(labBookInfo_->frame().width());
  labPress_->setFrame({x, bookBottom + 4, lineWidth, 12});
  labContent_->setFrame({x, bookBottom + 4 + 12 + 4, lineWidth, 12});
}

// Builds the same picture as the frame layout, but from the bottom up: the count line is pinned 11
// above the lower edge, the press line sits 4 above it, and the book name takes what remains below
// the top gap. The constraints are only recorded here; layoutSubviews applies them.
void KLTMessageHomeworkCardUnit::initViewsWithAutolayout() {
  makeViews();
  layout_.make(ivIcon_, LayoutAttribute::Top).equalToSuperview();
  layout_.make(ivIcon_, LayoutAttribute::Left).equalToSuperview();
  layout_.make(ivIcon_, LayoutAttribute::Bottom).equalToSuperview();
  layout_.make(ivIcon_, LayoutAttribute::Width).equalTo(64).withPriority(kRequiredBelow);

  layout_.make(labContent_, LayoutAttribute::Left).equalTo(ivIcon_, LayoutAttribute::Right).offset(8)
      .withPriority(kRequiredBelow);
  layout_.make(labContent_, LayoutAttribute::Right).equalToSuperview().offset(-14).withPriority(kRequiredBelow);
  layout_.make(labContent_, LayoutAttribute::Height).equalTo(12).withPriority(kRequiredBelow);
  layout_.make(labContent_, LayoutAttribute::Bottom).equalToSuperview().offset(-11).withPriority(kRequiredBelow);

  layout_.make(labPress_, LayoutAttribute::Left).equalTo(labContent_);
  layout_.make(labPress_, LayoutAttribute::Right).equalTo(labContent_);
  layout_.make(labPress_, LayoutAttribute::Height).equalTo(12).withPriority(kRequiredBelow);
  layout_.make(labPress_, LayoutAttribute::Bottom).equalTo(labContent_, LayoutAttribute::Top).offset(-4)
      .withPriority(kRequiredBelow);

  // No height is set for the name. Its top and bottom edges fix it, so it grows with the block
  // while the two lines below keep their 12.
  layout_.make(labBookInfo_, LayoutAttribute::Top).equalToSuperview().offset(11).withPriority(kRequiredBelow);
  layout_.make(labBookInfo_, LayoutAttribute::Left).equalTo(labContent_);
  layout_.make(labBookInfo_, LayoutAttribute::Right).equalTo(labContent_);
  layout_.make(labBookInfo_, LayoutAttribute::Bottom).equalTo(labPress_, LayoutAttribute::Top).offset(-4)
      .withPriority(kRequiredBelow);
}

void KLTMessageHomeworkCardUnit::layoutSubviews() {
  View::layoutSubviews();
  // A block in frame mode has no constraints recorded, and its frames are already set.
  if (layoutMode_ == LayoutModeConstraints) layout_.apply();
}

// Stores the homework and prepares the three texts without touching the labels; showData must
// follow for the change to be seen. didHomeworkClick reads datasource_ at the time of the tap, so
// it reports the new homework from here on. Absent names become empty texts and absent counts
// become 0.
void KLTMessageHomeworkCardUnit::setDatasource(const Json& homework) {
  datasource_ = homework;
  bookinfoString_ = foundation::json::stringValue(KLTHomework::book_name(homework)).value_or("");
  pressString_ = foundation::json::stringValue(KLTHomework::press(homework)).value_or("");
  contentString_ =
      foundation::str::format(foundation::Bundle::main().localizedString("TEXT_HOMEWORK_INFO"),
                              {foundation::json::int64Value(KLTHomework::topic_count(homework)).value_or(0),
                               foundation::json::int64Value(KLTHomework::use_time(homework)).value_or(0)});
}

void KLTMessageHomeworkCardUnit::showData() {
  labBookInfo_->setText(bookinfoString_);
  labPress_->setText(pressString_);
  labContent_->setText(contentString_);
  // Shown at every appearance of its card: one recogniser, so one tap is one event.
  if (tapGesture_) return;
  // The block owns the recogniser and the recogniser owns this closure, so a strong pointer here
  // would keep the block alive for good.
  auto weak = foundation::weak_this(this);
  tapGesture_ = std::make_shared<views::TapGestureRecognizer>([weak](views::GestureRecognizer& recognizer) {
    if (recognizer.state() != views::GestureState::Ended) return;
    if (auto self = weak.lock()) self->onTap();
  });
  tapGesture_->numberOfTapsRequired = 1;
  tapGesture_->numberOfTouchesRequired = 1;
  addGestureRecognizer(tapGesture_);
}

void KLTMessageHomeworkCardUnit::removeData() {
  if (!tapGesture_) return;
  removeGestureRecognizer(tapGesture_.get());
  // Clearing the pointer is what lets the next showData add a recogniser again, since it returns
  // early while one is held.
  tapGesture_.reset();
}

// Turns the bare tap into the homework held at that moment. The weak pointer keeps the block's own
// hook from holding the block; if the block is gone, the value is an empty Json.
rx::Signal<Json> KLTMessageHomeworkCardUnit::didHomeworkClick() const {
  auto weak = foundation::weak_this(this);
  return tapHook_.signal().map([weak](const rx::Unit&) {
    auto self = weak.lock();
    return self ? self->datasource_ : Json();
  });
}

// ---- part -------------------------------------------------------------------------------------------------------

void KLTMessageHomeworkItem::pretreatData() { homeworks_ = KLTMessageCellUtil::messageHomeworks(datasource()); }

// Without a sub card class there is no card to tap, so the signal is an empty one instead of the
// hook's.
rx::Signal<Json> KLTMessageHomeworkItem::didShowHomeworkDetail() const {
  if (!subCardClass()) return rx::Signal<Json>::empty();
  return homeworkHook_.signal().map([](const Json& homework) {
    // Recorded as the homework passes through this signal, so onHomeworkClick by itself records
    // nothing.
    recordRoleEvent("card-clickbook");
    return homework;
  });
}

// ---- card -------------------------------------------------------------------------------------------------------

double KLTMessageHomeworkCard::heightWithSubItem(const KLTBaseMessageSubItem& item) {
  const Json homeworks = KLTMessageCellUtil::messageHomeworks(item.datasource());
  // This return also protects the last line: size() is unsigned, and 0 - 1 would wrap to a huge
  // number of gaps.
  if (homeworks.empty()) return 0;
  double total = 0;
  for (const auto& homework : homeworks)
    total += KLTMessageHomeworkCardUnit::heightWithHomework(homework, layout::columnWidth());
  // There is one gap fewer than there are blocks: two blocks of 71 and 87 give 158 + 4 = 162.
  return total + 4 * static_cast<double>(homeworks.size() - 1);
}

void KLTMessageHomeworkCard::cardDidLoad() {
  KLTBaseMessageSubCard::cardDidLoad();
  initViews();
}

void KLTMessageHomeworkCard::cardWillAppear() {
  KLTBaseMessageSubCard::cardWillAppear();
  showHomeworks();
}

void KLTMessageHomeworkCard::cardDidDisappear() {
  KLTBaseMessageSubCard::cardDidDisappear();
  removeHomework();
}

// Uses the list the item already holds, so pretreatData must have run before the card loads;
// otherwise no blocks are made. The width is the one heightWithSubItem measures with, which keeps
// the blocks in step with the card's height.
void KLTMessageHomeworkCard::initViews() {
  homeworkCells_.clear();
  auto part = itemAs<KLTMessageHomeworkItem>();
  if (!part) return;
  const double width = layout::columnWidth();
  // One physical pixel in layout units, for example 0.5 on a screen of scale 2.
  const double pixel = 1 / views::Screen::main().scale();
  double y = 0;
  for (const auto& homework : part->homeworks()) {
    // y still holds the top of the previous block here. After a first block 71 high, the second
    // starts at 75.
    if (!homeworkCells_.empty()) y += std::ceil(homeworkCells_.back()->frame().height()) + 4;
    auto unit = KLTMessageHomeworkCardUnit::initWithNewFrame(
        {14, y, width, KLTMessageHomeworkCardUnit::heightWithHomework(homework, width)});
    unit->setDatasource(homework);
    // The block's taps go to the card's part; the subscription ends with the block.
    auto weakCard = foundation::weak_this(this);
    unit->didHomeworkClick().subscribe([weakCard](const Json& tapped) {
      auto card = weakCard.lock();
      if (auto owner = card ? card->itemAs<KLTMessageHomeworkItem>() : nullptr) owner->onHomeworkClick(tapped);
    });
    Border::setBorderWidth(*unit, pixel, KLTColor::grayColor04(), 2);
    addSubview(unit);
    homeworkCells_.push_back(unit);
  }
}

// Refills the existing blocks and makes no new ones; their number and frames stay as initViews
// left them.
void KLTMessageHomeworkCard::showHomeworks() {
  auto part = itemAs<KLTMessageHomeworkItem>();
  if (!part) return;
  part->pretreatData();
  const Json& homeworks = part->homeworks();
  // The list has just been read again and may differ in length from the blocks, so the loop stops
  // at the shorter of the two.
  for (std::size_t i = 0; i < homeworkCells_.size() && i < homeworks.size(); ++i) {
    homeworkCells_[i]->setDatasource(homeworks[i]);
    homeworkCells_[i]->showData();
  }
}

// Merges the signals of the blocks that exist at the time of the call, so it should be called
// after cardDidLoad.
rx::Signal<Json> KLTMessageHomeworkCard::didHomeworkClick() const {
  // With no blocks the result is a signal that stays silent and does not complete.
  if (homeworkCells_.empty()) return rx::Signal<Json>::never();
  std::vector<rx::Signal<Json>> signals;
  for (const auto& unit : homeworkCells_) signals.push_back(unit->didHomeworkClick());
  return rx::Signal<Json>::merge(std::move(signals));
}
