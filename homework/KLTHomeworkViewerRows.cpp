/*
 * Draws the rows of the homework list, with the text, error-page and layout helpers around them.
 * For a row, heightWithItem works out the height from the item, cellDidLoad builds the subviews,
 * cellWillAppear fills them and layoutSubviews places them; the numbers in the height and layout
 * steps have to agree. Rows with a top margin are laid out from the bottom edge, so the margin
 * stays as empty space above. Topic rows also watch their record while on screen and reload when
 * one of its marks changes.
 */
#include "homework/KLTHomeworkViewerRows.h"

#include <cmath>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Text.h"
#include "platform/views/Window.h"
#include "store/KLTTopic.h"
#include "ui/KLTColor.h"
#include "ui/KPCoverView.h"
#include "ui/KPLabel.h"
#include "ui/KPSeperatorView.h"

using foundation::Json;
namespace json = foundation::json;
using views::Rect;

namespace KLTHomeworkText {

// The limit counts UTF-16 units and leaves the ellipsis out: with a limit of 10, a text of 10
// letters comes back whole and one of 12 becomes its first 10 plus the ellipsis.
std::string cut(const std::string& text, std::size_t limit, const std::string& ellipsis) {
  namespace str = foundation::str;
  if (str::utf16Length(text) <= limit) return text;
  return str::utf16Prefix(text, limit, str::Split::Longer) + ellipsis;
}

double screenWidth() { return views::Screen::main().bounds().width(); }

// Turns a string or number field into text, so an id stored as 42 or as "42" gives the same
// result. Missing, null, boolean, array and object values give nullopt.
std::optional<std::string> recordText(const views::DataRecord& record, const char* path) {
  auto v = record.valueForKeyPath(path);
  if (!v || v->is_null()) return std::nullopt;
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number()) return v->dump();
  return std::nullopt;
}

std::shared_ptr<views::Label> label(double fontSize, const views::Color& color, int lines) {
  auto l = std::make_shared<views::Label>();
  l->setFont(views::Font::system(fontSize));
  l->setTextColor(color);
  l->setNumberOfLines(lines);
  return l;
}

}  // namespace KLTHomeworkText

using KLTHomeworkText::label;
using KLTHomeworkText::localized;
using KLTHomeworkText::screenWidth;

namespace {

// The height of a text in a system font within a width, its fraction dropped.
double rowTextHeight(const std::string& s, double fontSize, double width) {
  // The height methods add 1 to make up for the dropped fraction: 38.4 becomes 38, then 39. The
  // width is held at 1 or more, so a narrow space does not ask for a zero or negative measure.
  return std::floor(views::measureText(s, views::Font::system(fontSize), std::max(1.0, width)).height);
}
double lineHeight(double fontSize) { return std::floor(views::Font::system(fontSize).lineHeight()); }

void viewerRowBackgrounds(KLTTableViewCell& cell, const views::Color& color, const views::Color& selected) {
  cell.setBackgroundColor(color);
  KPColor::setNormalBackgroundColor(cell, color);
  KPColor::setSelectionBackgroundColor(cell, selected);
}

// Chapter and topic items each carry their own marginTop, so both types are tried; an item of
// another type has no margin.
double marginOf(const std::shared_ptr<views::TableFormItem>& item) {
  if (auto c = std::dynamic_pointer_cast<KLTHomeworkCharpterItem>(item)) return c->marginTop;
  if (auto t = std::dynamic_pointer_cast<KLTHomeworkTopicItem>(item)) return t->marginTop;
  return 0;
}

std::string pageText(const views::DataRecord& record) {
  // A missing page shows as p0, unlike the level 4 row, which leaves its page label empty.
  return foundation::str::format("p%d", {json::int64Value(record.valueForKeyPath("page")).value_or(0)});
}

std::shared_ptr<KPSeperatorView> separator(unsigned direction, const views::Color& color, double width) {
  auto line = std::make_shared<KPSeperatorView>();
  line->setSpDirection(direction);
  line->setSpColor(color);
  line->setSpWidth(width);
  return line;
}

}  // namespace

// ---- the topic item ----

std::shared_ptr<KLTTopicRecord> KLTHomeworkTopicItem::record() const {
  return datasource().object<KLTTopicRecord>();
}

// Runs on each appearance of the cell, so the old subscriptions are dropped first; otherwise one
// change would reload the row several times. Without a record nothing is watched.
void KLTHomeworkTopicItem::addObserver() {
  removeObserver();
  auto topic = record();
  if (!topic) return;
  auto weak = foundation::weak_this(this);
  problemDisposable = topic->cannotMarkCalls().subscribe([weak](const auto&) {
    if (auto self = weak.lock()) self->reloadRow();
  });
  reviewDisposable = topic->reviewBookMarkCalls().subscribe([weak](const auto&) {
    if (auto self = weak.lock()) self->reloadRow();
  });
}

void KLTHomeworkTopicItem::removeObserver() {
  if (problemDisposable) problemDisposable->dispose();
  if (reviewDisposable) reviewDisposable->dispose();
  problemDisposable.reset();
  reviewDisposable.reset();
}

// ---- header ----

double KLTHomeworkCharpterLevel0::heightWithItem(const std::shared_ptr<views::TableFormItem>& item,
                                                 const views::TableFormManager&) {
  const std::string book = json::textValue(item->datasource().valueForKeyPath("book_name")).value_or("");
  // The constants add up to 150: 56 above and below, 8 + 10 for the press line, 8 + 11 for the
  // info line and 1 for the dropped fraction. Room for the press is reserved even when there is
  // none; the info line then moves up and leaves 75 points below it instead of 56.
  return rowTextHeight(book, 16, screenWidth() - 14 - 80) + 1 + 56 + 8 + 10 + 8 + 11 + 56;
}

void KLTHomeworkCharpterLevel0::cellDidLoad() {
  KLTTableViewCell::cellDidLoad();
  viewerRowBackgrounds(*this, KLTColor::grayColor01(), KLTColor::grayColor01());
  labBook = label(16, KLTColor::blackColor01(), 0);
  labPress = label(10, KLTColor::blackColor01());
  labInfo = label(10, KLTColor::grayColor03());
  contentView().addSubview(labBook);
  contentView().addSubview(labPress);
  contentView().addSubview(labInfo);
}

void KLTHomeworkCharpterLevel0::cellWillAppear() {
  KLTTableViewCell::cellWillAppear();
  auto header = itemAs<KLTHomeworkCharpterLevel0Item>();
  const auto& record = item()->datasource();
  labBook->setText(json::textValue(record.valueForKeyPath("book_name")).value_or(""));
  const std::string press = json::textValue(record.valueForKeyPath("press")).value_or("");
  // layoutSubviews uses this to close up the gap and the line of a missing press.
  hasPress_ = !press.empty();
  labPress->setText(press);
  labInfo->setText(foundation::str::format(localized("TEXT_HOMEWORK_INFO"),
                                           {static_cast<std::int64_t>(header ? header->topic_count : 0),
                                            json::int64Value(record.valueForKeyPath("use_time")).value_or(0)}));
  setNeedsLayout();
}

void KLTHomeworkCharpterLevel0::layoutSubviews() {
  KLTTableViewCell::layoutSubviews();
  // Layout can come before cellDidLoad has made the labels.
  if (!labBook) return;
  const double w = contentView().bounds().width();
  const double bookHeight = std::max(10.0, rowTextHeight(labBook->text(), 16, w - 14 - 80));
  labBook->setFrame(Rect(14, 56, w - 14 - 80, bookHeight));
  const double pressGap = hasPress_ ? 8 : 0, pressHeight = hasPress_ ? 11 : 0;
  labPress->setFrame(Rect(14, labBook->frame().maxY() + pressGap, w - 28, pressHeight));
  labInfo->setFrame(Rect(14, labPress->frame().maxY() + 8, w - 28, 11));
}

// ---- level 1 ----

double KLTHomeworkCharpterLevel1::heightWithItem(const std::shared_ptr<views::TableFormItem>& item,
                                                 const views::TableFormManager&) {
  std::string title = json::textValue(item->datasource().valueForKeyPath("title")).value_or("");
  // An empty title is measured as one character, so the row keeps the height of a line.
  if (title.empty()) title = "1";
  return rowTextHeight(title, 20, screenWidth() - 14 - 80) + 1 + marginOf(item);
}

void KLTHomeworkCharpterLevel1::cellDidLoad() {
  KLTTableViewCell::cellDidLoad();
  viewerRowBackgrounds(*this, views::Color::white(), views::Color::white());
  labTitle = label(20, KLTColor::blackColor01(), 0);
  labPage = label(9, KLTColor::blackColor01());
  contentView().addSubview(labTitle);
  contentView().addSubview(labPage);
}

void KLTHomeworkCharpterLevel1::cellWillAppear() {
  KLTTableViewCell::cellWillAppear();
  labTitle->setText(json::textValue(item()->datasource().valueForKeyPath("title")).value_or(""));
  labPage->setText(pageText(item()->datasource()));
  setNeedsLayout();
}

void KLTHomeworkCharpterLevel1::layoutSubviews() {
  KLTTableViewCell::layoutSubviews();
  if (!labTitle) return;
  const double w = contentView().bounds().width(), h = contentView().bounds().height();
  // The title is pinned to the bottom, so marginTop becomes space above it. Its width is rounded
  // up so that the text still fits as measured. The page label sits 2 points after it and 4 points
  // higher. On a 375-point row the title gets at most 281 points and the page label ends by 332.
  const double maxWidth = w - 14 - 80;
  const auto size = views::measureText(labTitle->text(), labTitle->font(), maxWidth);
  const double titleHeight = std::max(10.0, std::floor(size.height) + 1);
  const double titleWidth = std::min(maxWidth, std::ceil(size.width));
  labTitle->setFrame(Rect(14, h - titleHeight, titleWidth, titleHeight));
  labPage->setFrame(Rect(labTitle->frame().maxX() + 2, labTitle->frame().y() - 4, 35, 10));
}

// ---- level 2 and 3 ----

double KLTHomeworkCharpterLevel2::heightWithItem(const std::shared_ptr<views::TableFormItem>& item,
                                                 const views::TableFormManager&) {
  return marginOf(item) + lineHeight(16) + 1;
}

void KLTHomeworkCharpterLevel2::cellDidLoad() {
  KLTTableViewCell::cellDidLoad();
  viewerRowBackgrounds(*this, views::Color::white(), views::Color::white());
  labTitle = label(16, KLTColor::blackColor01());
  labPage = label(9, KLTColor::blackColor01());
  contentView().addSubview(labTitle);
  contentView().addSubview(labPage);
}

void KLTHomeworkCharpterLevel2::cellWillAppear() {
  KLTTableViewCell::cellWillAppear();
  showCharpterTitle(item()->datasource());
}

void KLTHomeworkCharpterLevel2::showCharpterTitle(const views::DataRecord& record) {
  labTitle->setText(json::textValue(record.valueForKeyPath("title")).value_or(""));
  labPage->setText(pageText(record));
  // The page label follows the end of the title, so new text needs a new layout.
  setNeedsLayout();
}

void KLTHomeworkCharpterLevel2::layoutSubviews() {
  KLTTableViewCell::layoutSubviews();
  if (!labTitle) return;
  const double w = contentView().bounds().width(), h = contentView().bounds().height();
  const double titleHeight = lineHeight(16) + 1;
  // The page label's 35 points and its 2-point gap are taken off the title's room here, so the
  // label ends at least 80 points before the right edge: on a 375-point row the title has at most
  // 244 points and the page label ends by 295.
  const double titleWidth = std::min(w - 14 - 80 - 37, std::ceil(labTitle->font().widthOf(labTitle->text())));
  labTitle->setFrame(Rect(14, h - titleHeight, std::max(0.0, titleWidth), titleHeight));
  labPage->setFrame(Rect(labTitle->frame().maxX() + 2, labTitle->frame().y() - 4, 35, 10));
}

double KLTHomeworkCharpterLevel3::heightWithItem(const std::shared_ptr<views::TableFormItem>& item,
                                                 const views::TableFormManager&) {
  return marginOf(item) + lineHeight(12) + 1;
}

void KLTHomeworkCharpterLevel3::cellDidLoad() {
  KLTTableViewCell::cellDidLoad();
  viewerRowBackgrounds(*this, views::Color::white(), views::Color::white());
  labTitle = label(12, KLTColor::blackColor01());
  contentView().addSubview(labTitle);
}

void KLTHomeworkCharpterLevel3::cellWillAppear() {
  KLTTableViewCell::cellWillAppear();
  showCharpterTitle(item()->datasource());
}

void KLTHomeworkCharpterLevel3::showCharpterTitle(const views::DataRecord& record) {
  labTitle->setText(json::textValue(record.valueForKeyPath("title")).value_or(""));
}

void KLTHomeworkCharpterLevel3::layoutSubviews() {
  KLTTableViewCell::layoutSubviews();
  if (!labTitle) return;
  const double w = contentView().bounds().width(), h = contentView().bounds().height();
  const double titleHeight = lineHeight(12) + 1;
  labTitle->setFrame(Rect(14, h - titleHeight, std::max(0.0, w - 14 - 80), titleHeight));
}

// ---- topic row ----

double KLTHomeworkTopic::heightWithItem(const std::shared_ptr<views::TableFormItem>& item,
                                        const views::TableFormManager&) {
  // The 44 points are the row proper; layoutSubviews counts them up from the bottom, below the
  // margin.
  return marginOf(item) + 44;
}

std::shared_ptr<KLTHomeworkTopicItem> KLTHomeworkTopic::topicItem() const { return itemAs<KLTHomeworkTopicItem>(); }

void KLTHomeworkTopic::cellDidLoad() {
  KLTTableViewCell::cellDidLoad();
  viewerRowBackgrounds(*this, views::Color::white(), KLTColor::blueColor05());
  labTitle = label(14, KLTColor::blackColor01());
  contentView().addSubview(labTitle);
  vProblem = std::make_shared<views::View>();
  vProblem->setBackgroundColor(views::Color::clear());
  labProblem = label(12, views::Color::white());
  labProblem->setTextAlignment(views::TextAlignment::Center);
  labProblem->setBackgroundColor(KLTColor::redColor01());
  labProblem->layer().setCornerRadius(9);
  labProblem->setClipsToBounds(true);
  vProblem->addSubview(labProblem);
  // The button covers the whole 48 by 44 box, so the touch area is larger than the small badge
  // drawn in it.
  btnProblem = std::make_shared<views::Button>();
  auto weak = foundation::weak_this(this);
  btnProblem->addTarget(
      [weak] {
        if (auto self = weak.lock()) self->onProblemHandler();
      },
      views::ControlEvent::TouchUpInside);
  vProblem->addSubview(btnProblem);
  contentView().addSubview(vProblem);
  ivReview = std::make_shared<views::ImageView>(views::Image::named("homework_review_mark"));
  ivMarknot = std::make_shared<views::ImageView>(views::Image::named("homework_report_mark"));
  contentView().addSubview(ivReview);
  contentView().addSubview(ivMarknot);
  vSpTop = separator(KPSeperatorDirectionTop, KLTColor::grayColor04(), 1);
  vSpBottom = separator(KPSeperatorDirectionBottom, KLTColor::grayColor04(), 1);
  contentView().addSubview(vSpTop);
  contentView().addSubview(vSpBottom);
}

void KLTHomeworkTopic::cellWillAppear() {
  KLTTableViewCell::cellWillAppear();
  auto topic = topicItem();
  auto record = topic ? topic->record() : nullptr;
  setTopicStyle();
  if (record) {
    showTitle(*record);
    // showProblems must run before showMark, which reads whether the badge is hidden to place the
    // marks.
    showProblems(*record);
    showMark(*record);
  }
  if (topic) topic->addObserver();
  setNeedsLayout();
}

void KLTHomeworkTopic::cellDidDisappear() {
  KLTTableViewCell::cellDidDisappear();
  // Changes made while the row is off screen do not reload it; the next cellWillAppear reads the
  // record afresh.
  if (auto topic = topicItem()) topic->removeObserver();
}

void KLTHomeworkTopic::setTopicStyle() {
  auto topic = topicItem();
  // Each row draws its own bottom line, so a top line is needed on the first row alone.
  vSpTop->setHidden(!(topic && topic->isFirst));
}

void KLTHomeworkTopic::showTitle(const KLTTopicRecord& record) {
  labTitle->setText(json::textValue(KLTTopic::title(record)).value_or(""));
}

void KLTHomeworkTopic::showProblems(const KLTTopicRecord& record) {
  const auto list = KLTTopic::not_user(record);
  // A missing list, or a value that is not an array, counts as nobody.
  const std::size_t n = list && list->is_array() ? list->size() : 0;
  if (n > 0) {
    const std::string count = std::to_string(n);
    labProblem->setHidden(false);
    btnProblem->setHidden(false);
    labProblem->setText(count);
    // One digit gives an 18 by 18 circle. More digits get the text width plus 1 for the dropped
    // fraction and 14 of padding: 13.3 points of text give 28. The box around the badge stays at
    // 48.
    problemWidth_ = count.size() == 1 ? 18
                                      : std::floor(views::measureText(count, views::Font::system(12)).width) + 1 + 14;
    problemBoxWidth_ = 48;
  } else {
    labProblem->setHidden(true);
    btnProblem->setHidden(true);
    labProblem->setText(std::string());
    problemWidth_ = 0;
    problemBoxWidth_ = 0;
  }
}

// Insets run from the row's right edge to the right edge of a mark. With the badge shown the first
// mark sits at 67, clear of the box, which takes 14 + 48 = 62; without it, at 33. When both marks
// show, the review mark goes 8 points to the left of the other, at 95 or 61. A hidden mark gets
// zero width, which layoutSubviews takes to mean absent.
void KLTHomeworkTopic::showMark(const KLTTopicRecord& record) {
  auto topic = topicItem();
  const auto studentId = topic ? topic->studentId : std::nullopt;
  const bool a = KLTTopic::problem_status(record, studentId);
  const bool r = KLTTopic::review_status(record, studentId);
  const bool badge = !labProblem->isHidden();
  markWidth_ = a ? 20 : 0;
  markInset_ = badge ? 67 : (a ? 33 : 0);
  reviewWidth_ = r ? 20 : 0;
  reviewInset_ = a ? markInset_ + 8 + 20 : (badge ? 67 : 33);
  ivMarknot->setHidden(!a);
  ivReview->setHidden(!r);
}

void KLTHomeworkTopic::layoutSubviews() {
  KLTTableViewCell::layoutSubviews();
  if (!labTitle) return;
  const double w = contentView().bounds().width(), h = contentView().bounds().height();
  const double top = h - 44;
  vProblem->setFrame(Rect(w - 14 - problemBoxWidth_, top, problemBoxWidth_, 44));
  labProblem->setFrame(Rect(problemBoxWidth_ - problemWidth_, 13, problemWidth_, 18));
  btnProblem->setFrame(Rect(0, 0, problemBoxWidth_, 44));
  ivMarknot->setFrame(Rect(w - markInset_ - markWidth_, top + 12, markWidth_, 20));
  ivReview->setFrame(Rect(w - reviewInset_ - reviewWidth_, top + 12, reviewWidth_, 20));
  // The title ends 8 points before the leftmost thing shown on the right. On a 375-point row with
  // the badge and both marks, the box starts at 313 and the marks at 288 and 260, so the title is
  // 238 wide and ends at 252.
  double right = w - 14 - problemBoxWidth_;
  if (markWidth_ > 0) right = std::min(right, ivMarknot->frame().x());
  if (reviewWidth_ > 0) right = std::min(right, ivReview->frame().x());
  labTitle->setFrame(Rect(14, top, std::max(0.0, right - 8 - 14), 44));
  vSpTop->setFrame(Rect(14, top, w - 14, 1));
  vSpBottom->setFrame(Rect(14, h - 1, w - 14, 1));
}

void KLTHomeworkTopic::onProblemHandler() {
  auto topic = topicItem();
  if (topic && topic->onProblemHandler) topic->onProblemHandler(topic);
}

// ---- spacer ----

double KLTTableEmptyCell::heightWithItem(const std::shared_ptr<views::TableFormItem>& item,
                                         const views::TableFormManager&) {
  return item->cellHeight();
}

void KLTTableEmptyCell::cellDidLoad() {
  KLTTableViewCell::cellDidLoad();
  initStyle();
}

void KLTTableEmptyCell::initStyle() { viewerRowBackgrounds(*this, views::Color::clear(), views::Color::clear()); }

// ---- level 4 ----

double KLTExerciseSignCharpterLevel4::heightWithItem(const std::shared_ptr<views::TableFormItem>& item,
                                                     const views::TableFormManager&) {
  // The temporary cell is never loaded. That works because cellHeightForDatasource reads just the
  // record and the screen width; it must not come to use the labels.
  KLTExerciseSignCharpterLevel4 measure;
  return measure.cellHeightForDatasource(item->datasource());
}

double KLTExerciseSignCharpterLevel4::cellHeightForDatasource(const views::DataRecord& record) {
  const double h = views::measureText(json::textValue(record.valueForKeyPath("title")).value_or(""),
                                      views::Font::system(12), std::max(1.0, screenWidth() - 28))
                       .height;
  // A title below 15 points, the added 1 included, gives the least height of 86; a taller one adds
  // its excess: 28.6 points give 29.6 - 15 + 86 = 100.6.
  return h + 1 < 15 ? 86 : h + 1 - 15 + 86;
}

void KLTExerciseSignCharpterLevel4::cellDidLoad() {
  KLTTableViewCell::cellDidLoad();
  setSelectionStyle(views::TableViewCellSelectionStyle::None);
  labTitle = label(12, KLTColor::blackColor01(), 0);
  labPage = label(9, KLTColor::grayColor03());
  vSp = separator(KPSeperatorDirectionBottom, KLTColor::grayColor04(), 1);
  contentView().addSubview(labTitle);
  contentView().addSubview(labPage);
  contentView().addSubview(vSp);
}

void KLTExerciseSignCharpterLevel4::cellWillAppear() {
  KLTTableViewCell::cellWillAppear();
  setDatasource(item()->datasource());
}

void KLTExerciseSignCharpterLevel4::setDatasource(const views::DataRecord& record) {
  labTitle->setText(json::textValue(record.valueForKeyPath("title")).value_or(""));
  const auto page = json::int64Value(record.valueForKeyPath("page")).value_or(0);
  labPage->setText(page > 0 ? "p" + std::to_string(page) : std::string());
  setNeedsLayout();
}

void KLTExerciseSignCharpterLevel4::layoutSubviews() {
  KLTTableViewCell::layoutSubviews();
  if (!labTitle) return;
  const double w = contentView().bounds().width(), h = contentView().bounds().height();
  // At the least height of 86 the title has 32 points, from 14 to 46, and the page label runs from
  // 56 to 68. The 40 points kept below the title hold that label, so change both together.
  labTitle->setFrame(Rect(14, 14, w - 28, std::max(0.0, h - 14 - 40)));
  labPage->setFrame(Rect(14, h - 30, w - 28, 12));
  vSp->setFrame(Rect(0, h - 1, w, 1));
}

// ---- error page ----

namespace KLTErrorPage {

// Sizes the cover from the screen, not from the given view. On a 375 by 667 screen the container
// is 603 high, the 44-point image starts at x 165.5, y 215.5, and the text at y 267.5, with room
// for three lines. Without an image the stock error picture is used.
void showErrorImage(views::View& view, const std::optional<views::Image>& image, const std::string& content) {
  const auto screen = views::Screen::main().bounds();
  auto container = std::make_shared<views::View>(Rect(0, 0, screen.width(), screen.height() - 64));
  container->setBackgroundColor(views::Color::white());
  const double cw = std::ceil(container->bounds().width()), ch = std::ceil(container->bounds().height());
  auto iv = std::make_shared<views::ImageView>(image ? *image : views::Image::named("homework_error"));
  iv->setTag(kImageTag);
  iv->setFrame(Rect(cw / 2 - 22, ch / 2 - 64 - 22, 44, 44));
  container->addSubview(iv);
  auto lab = std::make_shared<KPLabel>();
  lab->setFont(views::Font::system(13));
  lab->setTextColor(KLTColor::grayColor03());
  lab->setText(content);
  lab->setVerticalAlignment(0);
  lab->setTextAlignment(views::TextAlignment::Center);
  lab->setTag(kLabelTag);
  lab->setFrame(Rect(14, iv->frame().maxY() + 8, cw - 28, 3 * (lab->font().lineHeight() + 1)));
  container->addSubview(lab);
  KPCoverView::showCoverViewWithCustomView(view, container);
}

}  // namespace KLTErrorPage

namespace KLTHomeworkLayout {

void FillView::layoutSubviews() {
  View::layoutSubviews();
  // Children are held weakly, so one that has gone is passed over. The layout functions run after
  // the fillers and get the same bounds.
  for (const auto& weak : fillers)
    if (auto child = weak.lock()) child->setFrame(bounds());
  for (const auto& layout : layouts) layout(bounds());
}

std::shared_ptr<FillView> makeRootView() { return std::make_shared<FillView>(views::Screen::main().bounds()); }

// Fits the child at once; it goes on following the parent's size only when the parent is a
// FillView, such as the one from makeRootView. With another parent the frame is set this one time.
void fill(views::View& parent, const std::shared_ptr<views::View>& child) {
  child->setFrame(parent.bounds());
  if (auto root = dynamic_cast<FillView*>(&parent)) root->fillers.push_back(child);
}

// Runs the function straight away, so the views it places must already exist, then again on each
// layout of a FillView parent. Such a parent keeps the function and what it captures, so a strong
// capture of the parent or its owner would form a cycle.
void onLayout(views::View& parent, std::function<void(const views::Rect&)> layout) {
  layout(parent.bounds());
  if (auto root = dynamic_cast<FillView*>(&parent)) root->layouts.push_back(std::move(layout));
}

}  // namespace KLTHomeworkLayout
