/*
 * Builds and fills the table rows for books, chapters and topics, runs two panels with buttons,
 * and reads homework JSON into records. Rows create their subviews in cellDidLoad, and
 * setDatasource then writes a record into them; row heights come from the same records. The topic
 * row and the slide-in panel both read the not_user id list and compare it with studentId, so
 * studentId has to be set before either is filled or shown. The slide-in panel reports to a weak
 * delegate and posts notifications around its moves, while the sign panel rearranges itself by a
 * status number and passes taps to a callback.
 */
#include "homework/KLTExerciseSignViews.h"

#include <algorithm>
#include <cmath>

#include "frame/CollectionHelpers.h"
#include "frame/StringHelpers.h"
#include "homework/KLTHomeworkViewerRows.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Text.h"
#include "ui/KLTColor.h"
#include "ui/KPButton.h"
#include "ui/KPSeperatorView.h"

using foundation::Json;
namespace json = foundation::json;
using KLTHomeworkText::label;
using KLTHomeworkText::localized;
using KLTHomeworkText::screenWidth;
using views::Rect;

namespace {

const views::Color kGreyText = views::Color::rgb(191, 188, 179);
const views::Color kLine = views::Color::rgb(217, 217, 217);

double textHeight(const std::string& s, double fontSize, double width) {
  return std::floor(views::measureText(s, views::Font::system(fontSize), width).height);
}

// base when the text's height + 1 is below the threshold, else the height + 1 − threshold + base. The threshold
// stands for one line of the font; our font's line is a little taller, so one line of it never grows the row.
double grownHeight(const std::string& s, double fontSize, double width, double threshold, double base) {
  const double h = textHeight(s, fontSize, width) + 1;
  // With a 16-point font whose line height is 19 and a threshold of 20, one line counts as 21. A
  // two-line name measuring 38 gives h = 39, so a base of 212 becomes 39 - 21 + 212 = 230. At h
  // equal to oneLine both branches give the base, so the height has no jump there.
  const double oneLine = std::max(threshold, std::ceil(views::Font::system(fontSize).lineHeight()) + 2);
  return h < oneLine ? base : h - oneLine + base;
}

void whiteRow(KLTTableViewCell& cell) {
  cell.setBackgroundColor(views::Color::white());
  cell.setNormalBackgroundColor(views::Color::white());
  cell.setSelectionBackgroundColor(views::Color::rgb(249, 248, 247));
}

views::TextAttributes textStyle(double size, const views::Color& color) {
  views::TextAttributes a;
  a.font = views::Font::system(size);
  a.color = color;
  return a;
}

std::string pageText(const std::optional<std::string>& page) {
  // A page that is absent, empty, not a number, zero or negative gives no text at all; "12" gives
  // "p12". The number is only tested: the text shown is the page as it was stored.
  if (!page || page->empty() || json::int64Value(Json(*page)).value_or(0) <= 0) return "";
  return "p" + *page;
}

std::string trimmed(const std::string& s) {
  const char* spaces = " \t\r\n";
  const auto first = s.find_first_not_of(spaces);
  if (first == std::string::npos) return "";
  // find_last_not_of cannot fail here, since a non-space character was found above. For "  ab "
  // first is 2 and the last is 3, so two characters are copied.
  return s.substr(first, s.find_last_not_of(spaces) - first + 1);
}

// The characters of a UTF-8 text; a broken sequence counts as one character per byte.
std::u32string codePoints(const std::string& s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The high bits of the lead byte tell how many bytes follow it: none for ASCII, one for
    // 110xxxxx, two for 1110xxxx, three for 11110xxx. A byte of any other form, such as a
    // continuation byte standing alone, gets -1.
    const int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
    // The last byte of the sequence would sit at i + extra, so this test keeps the loop below from
    // reading past the end of a text that was cut off.
    if (extra < 0 || (extra > 0 && i + static_cast<std::size_t>(extra) >= s.size())) {
      out.push_back(c);
      ++i;
      continue;
    }
    // The mask keeps just the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or
    // three following bytes. For E4 B8 AD the value goes from 4 to 0x138 to 0x4E2D.
    char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      const unsigned char n = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      if ((n >> 6) != 0x2) ok = false;
      cp = (cp << 6) | (n & 0x3F);
    }
    // Only the lead byte is consumed when a following byte is wrong, so the next round looks at
    // the bytes after it afresh and a valid character among them is still found.
    if (!ok) {
      out.push_back(c);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

// The ids listed under the topic's not_user key, as text. A missing key or a value that is no
// array gives an empty list, and entries without a text value are skipped. Duplicates stay, so the
// size used as the count includes them.
std::vector<std::string> notUser(const views::DataRecord& topic) {
  std::vector<std::string> ids;
  const auto list = topic.valueForKeyPath("not_user");
  if (list && list->is_array())
    for (const auto& id : *list)
      if (auto text = json::textValue(id)) ids.push_back(*text);
  return ids;
}

}  // namespace

// ---- book header and chapter title ----

void KLTExerciseSignCharpterLevel0::cellDidLoad() {
  KLTTableViewCell::cellDidLoad();
  labBookInfo = label(16, KLTColor::blackColor01(), 0);
  labPress = label(10, KLTColor::grayColor03());
  labFinishTime = label(28, kGreyText);
  for (const auto& l : {labBookInfo, labPress, labFinishTime}) contentView().addSubview(l);
}

void KLTExerciseSignCharpterLevel0::setDatasource(const views::DataRecord& record) {
  KLTTableViewCell::setDatasource(record);
  labBookInfo->setText(json::textValue(record.valueForKeyPath("book_name")).value_or(""));
  labPress->setText(json::textValue(record.valueForKeyPath("press")).value_or(""));
  // Three runs make up one label so that only the number is blue. A missing or unreadable use_time
  // shows as 0 rather than hiding the line.
  labFinishTime->setAttributedText(KPAdditional::attributeStringWithParams(
      {AttributeParam(std::string("约"), textStyle(28, kGreyText)),
       AttributeParam(foundation::str::format("%d", {json::int64Value(record.valueForKeyPath("use_time")).value_or(0)}),
                      textStyle(28, KLTColor::blueColor01())),
       AttributeParam(std::string("分钟"), textStyle(28, kGreyText))}));
}

double KLTExerciseSignCharpterLevel0::cellHeightForDatasource(const views::DataRecord& record) {
  return grownHeight(json::textValue(record.valueForKeyPath("book_name")).value_or(""), 16, screenWidth() - 62, 20,
                     212);
}

void KLTExerciseSignCharpterLevel1::cellDidLoad() {
  KLTTableViewCell::cellDidLoad();
  setSelectionStyle(views::TableViewCellSelectionStyle::None);
  labTitle = label(20, KLTColor::blackColor01(), 0);
  contentView().addSubview(labTitle);
}

void KLTExerciseSignCharpterLevel1::setDatasource(const views::DataRecord& record) {
  KLTTableViewCell::setDatasource(record);
  labTitle->setText(json::textValue(record.valueForKeyPath("title")).value_or(""));
}

double KLTExerciseSignCharpterLevel1::cellHeightForDatasource(const views::DataRecord& record) {
  return grownHeight(json::textValue(record.valueForKeyPath("title")).value_or(""), 20, screenWidth() - 28, 24, 81);
}

// ---- topic rows ----

void KLTExerciseSignCellV1::cellDidLoad() {
  KLTTableViewCell::cellDidLoad();
  whiteRow(*this);
  labTitle = label(14, KLTColor::blackColor01());
  labInfo = label(11, KLTColor::grayColor03());
  labProblem = label(11, views::Color::white());
  ivMineFlag = std::make_shared<views::ImageView>(views::Image::named("homework_report_mark"));
  for (const auto& v : std::initializer_list<std::shared_ptr<views::View>>{labTitle, labInfo, labProblem, ivMineFlag})
    contentView().addSubview(v);
}

void KLTExerciseSignCellV1::setDatasource(const KLTBookCharpterModel& topic) {
  // A missing or unreadable count is treated as 0. Visibility is set on each fill, in both
  // directions, so a row filled a second time does not keep the state of its former topic; the old
  // number may stay in the hidden label.
  const std::int64_t count = topic.problemCount ? json::int64Value(*topic.problemCount).value_or(0) : 0;
  labInfo->setHidden(count <= 0);
  labProblem->setHidden(count <= 0);
  if (count > 0) labProblem->setText(std::to_string(count));
  labTitle->setText(topic.title.value_or(""));
  // Any status other than 0 shows the mark, while an absent or unreadable one hides it.
  ivMineFlag->setHidden(!topic.problemStatus || json::int64Value(*topic.problemStatus).value_or(0) == 0);
}

void KLTExerciseSignCellV2::cellDidLoad() {
  KLTTableViewCell::cellDidLoad();
  whiteRow(*this);
  labTitle = label(28, KLTColor::blackColor01());
  labRemark = label(12, KLTColor::grayColor03());
  labInfo = label(11, KLTColor::grayColor03());
  labProblem = label(11, views::Color::white());
  labProblem->setTextAlignment(views::TextAlignment::Center);
  labProblem->layer().setCornerRadius(10);
  labProblem->setBackgroundColor(KLTColor::redColor01());
  btnProblem = std::make_shared<views::Button>();
  ivMineFlag = std::make_shared<views::ImageView>(views::Image::named("homework_report_mark"));
  for (const auto& v : std::initializer_list<std::shared_ptr<views::View>>{labTitle, labRemark, labInfo, labProblem,
                                                                           btnProblem, ivMineFlag})
    contentView().addSubview(v);
  // The cell owns the button and the button keeps this handler, so a strong pointer here would let
  // the two hold each other alive. A tap arriving after the cell is gone does nothing.
  auto weak = foundation::weak_this(this);
  btnProblem->addTarget(
      [weak](views::Control&, views::ControlEvent) {
        if (auto self = weak.lock()) self->onProblemClick();
      },
      views::ControlEvent::TouchUpInside);
}

// Counts characters, not bytes, so one Chinese character of three bytes is still a single
// character. "7", "B", "中" and "120" are large; "é" with its two bytes, "1a", "1234" and a
// four-byte emoji are small.
bool KLTExerciseSignCellV2::isLargeTitle(const std::string& title) {
  if (title.empty()) return true;
  const std::u32string chars = codePoints(title);
  auto asciiDigit = [](char32_t c) { return c >= U'0' && c <= U'9'; };
  auto asciiLetter = [](char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); };
  if (chars.size() == 1) {
    const char32_t c = chars.front();
    // Three bytes in UTF-8: U+0800 … U+FFFF (the Chinese characters among them).
    const bool threeBytes = c >= 0x800 && c <= 0xFFFF;
    return threeBytes || asciiLetter(c) || asciiDigit(c);
  }
  // Two or three characters reach this line, since the empty and one-character titles have
  // returned already.
  if (chars.size() <= 3) return std::all_of(chars.begin(), chars.end(), asciiDigit);
  return false;
}

void KLTExerciseSignCellV2::setDatasource(const views::DataRecord& topic) {
  // The record is kept because a tap on the problem button hands it to onProblemClickHandler
  // later. The mark is chosen during this call from studentId, so a studentId set afterwards shows
  // only after another fill.
  topic_ = topic;
  KLTTableViewCell::setDatasource(topic);
  showTitle(topic);
  showRemark(topic);
  showFlag(topic);
  showProblem(topic);
}

void KLTExerciseSignCellV2::showTitle(const views::DataRecord& topic) {
  const std::string t = json::textValue(topic.valueForKeyPath("title")).value_or("");
  if (isLargeTitle(t)) {
    setLargeTitle(t);
  } else {
    setSmallTitle(t);
  }
}

void KLTExerciseSignCellV2::setLargeTitle(const std::string& title) {
  large_ = true;
  labTitle->setFont(views::Font::system(28));
  labTitle->setText(title);
  // This width, like large_, takes effect in layoutSubviews, which is why a new layout is
  // requested. The large title starts at the left edge and the remark follows right after these 48
  // points.
  titleWidth_ = 48;
  setNeedsLayout();
}

void KLTExerciseSignCellV2::setSmallTitle(const std::string& title) {
  large_ = false;
  labTitle->setFont(views::Font::system(14));
  // The cut never splits a character.
  labTitle->setText(KLTHomeworkText::cut(title, 4, "..."));
  // Measures the label's text after the cut, not the full title, so the text has to be set first.
  // Rounding up and adding a point leaves room for the last character.
  titleWidth_ = std::ceil(Additional::sizeWithFont(labTitle->text(), views::Font::system(14),
                                                                 {screenWidth(), 56})
                              .width) +
                1;
  setNeedsLayout();
}

void KLTExerciseSignCellV2::showRemark(const views::DataRecord& topic) {
  labRemark->setText(json::textValue(topic.valueForKeyPath("answer")).value_or(""));
}

void KLTExerciseSignCellV2::showFlag(const views::DataRecord& topic) {
  const auto ids = notUser(topic);
  // The mark shows only if studentId is set and found among the topic's ids; without a studentId
  // it is hidden.
  ivMineFlag->setHidden(!studentId || std::find(ids.begin(), ids.end(), *studentId) == ids.end());
}

void KLTExerciseSignCellV2::showProblem(const views::DataRecord& topic) {
  const std::size_t n = notUser(topic).size();
  labInfo->setHidden(n < 1);
  labProblem->setHidden(n < 1);
  btnProblem->setHidden(n < 1);
  if (n < 1) return;
  labProblem->setText(std::to_string(n));
  const double w = std::ceil(Additional::sizeWithFont(labProblem->text(), labProblem->font(), {36, 20})
                                 .width);
  auto frame = labProblem->frame();
  // The badge is at least as wide as its height of 20 and at most 36: a measured 13 becomes 20, 31
  // stays 31. Only the width matters here, because layoutSubviews reads it back and computes the
  // position anew.
  labProblem->setFrame(Rect(frame.x(), frame.y(), std::clamp(w, 20.0, 36.0), 20));
  setNeedsLayout();
}

void KLTExerciseSignCellV2::layoutSubviews() {
  KLTTableViewCell::layoutSubviews();
  // The labels exist only after cellDidLoad, and a layout pass before that has nothing to place.
  if (!labTitle) return;
  const double w = contentView().bounds().width(), h = contentView().bounds().height();
  const double titleX = large_ ? 0 : 14;
  labTitle->setFrame(Rect(titleX, 0, titleWidth_, h));
  const double remarkX = labTitle->frame().maxX() + (large_ ? 0 : 8);
  labRemark->setFrame(Rect(remarkX, 0, std::max(0.0, w - remarkX - 120), h));
  // Until showProblem has stored a width the badge frame may be empty; 20 then stands in, so the
  // views placed from it still land correctly.
  const double problemWidth = labProblem->frame().width() > 0 ? labProblem->frame().width() : 20;
  // From here the views are placed from right to left, each from the one before, so the order
  // matters. In a row 375 wide with a 20-point badge, the badge starts at 341, the info label at
  // 271 and the mark at 247. The button spans 271 to 375 and so covers both the info label and the
  // badge.
  labProblem->setFrame(Rect(w - 14 - problemWidth, (h - 20) / 2, problemWidth, 20));
  labInfo->setFrame(Rect(labProblem->frame().x() - 70, 0, 64, h));
  btnProblem->setFrame(Rect(labInfo->frame().x(), 0, w - labInfo->frame().x(), h));
  ivMineFlag->setFrame(Rect(labInfo->frame().x() - 24, (h - 16) / 2, 16, 16));
}

void KLTExerciseSignCellV2::onProblemClick() {
  if (onProblemClickHandler) onProblemClickHandler(topic_);
}

// ---- the cannot-do panel ----

KLTExerciseSignPanel::KLTExerciseSignPanel() : views::View(Rect(0, 0, 375, 100)) {
  setBackgroundColor(views::Color::white());
  vSp = std::make_shared<KPSeperatorView>();
  vInfo = std::make_shared<views::View>();
  btnQuick = std::make_shared<views::Button>();
  addSubview(vInfo);
  addSubview(btnQuick);
  // Both flag buttons get the same place on the left half. Index 0 adds and index 1 cancels, an
  // order that showAddFlag, showCancelFlag and the bindings below rely on.
  for (int i = 0; i < 2; ++i) {
    auto flag = std::make_shared<views::Button>();
    flag->setTitle(localized(i == 0 ? "TEXT_EXERCISE_SIGN_ADD" : "TEXT_EXERCISE_SIGN_CANCEL"));
    flag->setTitleColor(i == 0 ? KLTColor::redColor01() : KLTColor::grayColor03());
    vBtnFlags.push_back(flag);
    addSubview(flag);
  }
  addSubview(vSp);
  // The handlers hold a plain pointer to the panel, as no shared owner exists yet while the
  // constructor runs. The buttons must therefore not be used after the panel is gone. The member
  // pointer is copied into each handler, so it outlives this local helper.
  auto bind = [this](views::Button& b, void (KLTExerciseSignPanel::*action)()) {
    b.addTarget([this, action](views::Control&, views::ControlEvent) { (this->*action)(); },
                views::ControlEvent::TouchUpInside);
  };
  bind(*vBtnFlags[0], &KLTExerciseSignPanel::onAddFlagClick);
  bind(*vBtnFlags[1], &KLTExerciseSignPanel::onCancelFlagClick);
  bind(*btnQuick, &KLTExerciseSignPanel::onShowProcessClick);
}

// The constructor does not call this, so the separator's colour and the quick button's images and
// colours are set only once someone does.
void KLTExerciseSignPanel::awakeFromNib() {
  vSp->setSpColor(views::Color::rgb(229, 229, 229));
  vSp->setSpDirection(1);
  KPButton::setNormalColor(*btnQuick, views::Color::white(), views::Color::rgb(249, 248, 247), 0);
  KPButton::setFitImageSize(*btnQuick);
  btnQuick->setImage(views::Image::named("homework_sign_process"));
  btnQuick->setImage(views::Image::named("homework_sign_process_h"), views::ControlState::Highlighted);
}

void KLTExerciseSignPanel::layoutSubviews() {
  views::View::layoutSubviews();
  const double w = bounds().width(), h = bounds().height();
  vSp->setFrame(Rect(0, 0, w, 1));
  vInfo->setFrame(Rect(0, 1, w / 2, h - 1));
  for (const auto& flag : vBtnFlags) flag->setFrame(Rect(0, 1, w / 2, h - 1));
  btnQuick->setFrame(Rect(w / 2, 1, w / 2, h - 1));
}

void KLTExerciseSignPanel::showAddFlag() {
  vBtnFlags[0]->setHidden(false);
  vBtnFlags[1]->setHidden(true);
  bringSubviewToFront(vBtnFlags[0]);
}

void KLTExerciseSignPanel::showCancelFlag() {
  vBtnFlags[0]->setHidden(true);
  vBtnFlags[1]->setHidden(false);
  bringSubviewToFront(vBtnFlags[1]);
}

// The delegate hears of the tap before the buttons are swapped, and the swap happens even without
// a delegate. The panel stays open. userinfo is not changed here, so the next showInView again
// decides by the not_user list it finds there.
void KLTExerciseSignPanel::onAddFlagClick() {
  if (auto d = delegate.lock()) d->panelDidAddCannotFlag(*this, *vBtnFlags[0]);
  showCancelFlag();
}

void KLTExerciseSignPanel::onCancelFlagClick() { hide(true); }

void KLTExerciseSignPanel::onShowProcessClick() {
  // The delegate is called while the panel is still in its shown place; the slide down starts once
  // it returns.
  if (auto d = delegate.lock()) d->panelDidShowProcess(*this, *btnQuick);
  hide(true);
}

foundation::Json KLTExerciseSignPanel::userInfo() const {
  // The frame is read at the moment of the call, so each notification carries the place the panel
  // has when it is posted.
  const Rect f = frame();
  return Json{{KLTExerciseSignPanelFrameEndUserInfoKey, {f.x(), f.y(), f.width(), f.height()}},
              {KLTExerciseSignPanelAnimationDurationUserInfoKey, kDuration}};
}

void KLTExerciseSignPanel::setIsShow(bool show) {
  // Stored before posting, so an observer that asks isShow() gets the new value. The old value is
  // not compared: setting the same value again posts again.
  isShow_ = show;
  if (observing_) {
    foundation::NotificationCenter::defaultCenter().post(
        show ? KLTExerciseSignPanelDidShowNotification : KLTExerciseSignPanelDidHideNotification, {}, userInfo());
  }
}

// Nothing switches this off again. It governs the two did-notifications only; the will-show and
// will-hide ones are posted regardless.
void KLTExerciseSignPanel::addObserver() { observing_ = true; }

// Set userinfo and studentId first, since they decide which flag button appears. The panel must be
// owned by a shared_ptr because it adds itself as a subview. A null view leaves everything as it
// is.
void KLTExerciseSignPanel::showInView(const std::shared_ptr<views::View>& view, bool animated) {
  if (!view) return;
  const auto ids = notUser(userinfo);
  if (studentId && std::find(ids.begin(), ids.end(), *studentId) != ids.end()) {
    showCancelFlag();
  } else {
    showAddFlag();
  }
  const Rect own = frame();
  // The start position is absolute: top edge on the view's bottom edge, width of the view, own
  // height kept. In a view 375 × 667 a panel 100 high starts at y = 667 and the move below takes
  // it to 567. It must be placed before it is added and lifted.
  setFrame(Rect(own.x(), std::ceil(view->bounds().height()), std::ceil(view->bounds().width()), own.height()));
  view->addSubview(foundation::shared_this(this));
  foundation::NotificationCenter::defaultCenter().post(KLTExerciseSignPanelWillShowNotification, {}, userInfo());
  const double lift = std::ceil(frame().height());
  auto move = [this, lift, view] {
    const Rect f = frame();
    setFrame(Rect(f.x(), f.y() - lift, f.width(), f.height()));
    view->layoutIfNeeded();
  };
  if (animated) {
    views::View::animate(kDuration, move);
  } else {
    move();
  }
  // Runs straight after the animate call, with no completion handler in between, so the did-show
  // notification does not mark the end of the slide.
  setIsShow(true);
}

// Moves the panel down by its own height from wherever it is, so it should be called once for each
// showInView: 567 becomes 667, but a second call would make it 767. The panel remains a subview
// below the edge until remove is called.
void KLTExerciseSignPanel::hide(bool animated) {
  foundation::NotificationCenter::defaultCenter().post(KLTExerciseSignPanelWillHideNotification, {}, userInfo());
  const double drop = std::ceil(frame().height());
  auto move = [this, drop] {
    const Rect f = frame();
    setFrame(Rect(f.x(), f.y() + drop, f.width(), f.height()));
    // The panel may have no parent by the time this runs, in which case only its own frame
    // changes.
    if (auto parent = superview()) parent->layoutIfNeeded();
  };
  if (animated) {
    views::View::animate(kDuration, move);
  } else {
    move();
  }
  setIsShow(false);
}

// Also lets go of the delegate, so a panel that is to be shown again needs its delegate set anew.
void KLTExerciseSignPanel::remove() {
  removeFromSuperview();
  delegate.reset();
}

// ---- the parent's sign panel ----

KLTHomeworkSignPanel::KLTHomeworkSignPanel(const Rect& frame, std::int64_t signStatus)
    : views::View(Rect(frame.x(), frame.y(), std::max(300.0, frame.width()), std::max(350.0, frame.height()))) {
  setBackgroundColor(views::Color::white());
  layer().setCornerRadius(6);
  setClipsToBounds(true);
  layer().setBorderWidth(0.5);
  layer().setBorderColor(kLine);
  status_ = signStatus;
  markView = std::make_shared<views::ImageView>(views::Image::named("child_selected"));
  // Gives the mark its size once; layoutForStatus later only moves it and uses this height to
  // centre the stack.
  markView->sizeToFit();
  horizontalLine = std::make_shared<views::View>();
  verticalLine = std::make_shared<views::View>();
  horizontalLine->setBackgroundColor(kLine);
  verticalLine->setBackgroundColor(kLine);
  auto makeButton = [this](std::int64_t index, const views::Color& color) {
    auto b = std::make_shared<views::Button>();
    // The tag is what selectedIndex receives: 0 for the left button, 1 for the right, whatever
    // their titles say at the time.
    b->setTag(index);
    b->setTitleColor(color);
    // The cast holds because this handler is attached to views::Button objects only.
    b->addTarget([this](views::Control& sender, views::ControlEvent) { tapButton(static_cast<views::Button&>(sender)); },
                 views::ControlEvent::TouchUpInside);
    return b;
  };
  leftButton = makeButton(0, views::Color::rgb(228, 82, 63));
  rightButton = makeButton(1, KLTColor::blueColor01());
  leftButton->setTitle("取消");
  rightButton->setTitle("签字");
  noticeOneLabel = std::make_shared<views::Label>();
  noticeOneLabel->setFont(views::Font::bold(13));
  noticeOneLabel->setTextColor(views::Color::rgb(191, 188, 184));
  noticeMoreLabel = std::make_shared<views::Label>();
  noticeMoreLabel->setFont(views::Font::bold(13));
  noticeMoreLabel->setTextColor(views::Color::rgb(191, 188, 184));
  noticeMoreLabel->setNumberOfLines(2);
  for (const auto& v : std::initializer_list<std::shared_ptr<views::View>>{
           markView, horizontalLine, verticalLine, leftButton, rightButton, noticeOneLabel, noticeMoreLabel})
    addSubview(v);
  // Comes last because it touches all the subviews created above.
  layoutForStatus();
}

void KLTHomeworkSignPanel::setStatus(std::int64_t status) {
  status_ = status;
  layoutForStatus();
}

void KLTHomeworkSignPanel::layoutSubviews() {
  views::View::layoutSubviews();
  layoutForStatus();
}

void KLTHomeworkSignPanel::layoutForStatus() {
  // An unknown status is still stored by setStatus, but the frames, texts and titles stay those of
  // the last known one.
  if (status_ != 0 && status_ != 1 && status_ != 2) return;
  const double w = bounds().width(), h = bounds().height();
  const double lineTop = h - 45;
  horizontalLine->setFrame(Rect(0, lineTop, w, 0.5));
  // Half the width without the 0.5-point line. In a panel 300 × 350 the button band starts at 305,
  // the left button ends at 149.75 and the right one starts at 150.25, so both are equally wide.
  const double vx = (w - 0.5) / 2;
  verticalLine->setFrame(Rect(vx, lineTop + 0.5, 0.5, h - lineTop - 0.5));
  leftButton->setFrame(Rect(0, lineTop + 0.5, vx, h - lineTop - 0.5));
  rightButton->setFrame(Rect(vx + 0.5, lineTop + 0.5, w - vx - 0.5, h - lineTop - 0.5));
  // This status writes no notice text; it only sizes and places what the two labels hold. Whoever
  // sets their texts needs a layout afterwards, and has to set them again when coming back from a
  // signed status, which overwrites them.
  if (status_ == 0) {
    markView->setHidden(true);
    noticeOneLabel->setTextAlignment(views::TextAlignment::Center);
    noticeOneLabel->sizeToFit();
    noticeOneLabel->setCenter({w / 2, lineTop / 2});
    noticeMoreLabel->setTextAlignment(views::TextAlignment::Right);
    noticeMoreLabel->sizeToFit();
    const Rect more = noticeMoreLabel->frame();
    // Anchored by its lower right corner, 19 points from the right edge and 19 above the line, so
    // longer text grows to the left and upwards.
    noticeMoreLabel->setFrame(Rect(w - 19 - more.width(), lineTop - 19 - more.height(), more.width(), more.height()));
    leftButton->setTitle("取消");
    rightButton->setTitle("签字");
    return;
  }
  markView->setHidden(false);
  noticeOneLabel->setText("已签字");
  noticeMoreLabel->setText("点击题号可以报告孩子掌握情况哦");
  for (const auto& l : {noticeOneLabel, noticeMoreLabel}) {
    l->setTextAlignment(views::TextAlignment::Center);
    l->sizeToFit();
  }
  const double imageH = markView->frame().height(), oneH = noticeOneLabel->frame().height(),
               moreH = noticeMoreLabel->frame().height();
  // Centres the three views as one stack above the line; 16 is the two gaps of 8. With heights 60,
  // 16 and 16 and the line at 305, y starts at 98.5, then goes to 166.5 and 190.5, leaving 98.5
  // below as well.
  double y = (lineTop - imageH - oneH - moreH - 16) / 2;
  for (const auto& v : std::initializer_list<std::shared_ptr<views::View>>{markView, noticeOneLabel, noticeMoreLabel}) {
    const Rect f = v->frame();
    v->setFrame(Rect((w - f.width()) / 2, y, f.width(), f.height()));
    y += f.height() + 8;
  }
  leftButton->setTitle("返回");
  rightButton->setTitle("继续");
}

// Reports the tap and nothing more: the panel neither changes its status nor closes, which is left
// to the callback. Without a callback the tap is dropped.
void KLTHomeworkSignPanel::tapButton(const views::Button& button) {
  if (selectedIndex) selectedIndex(button.tag(), *this);
}

// ---- chapter rows of the sign screen ----

void KLTExerciseSignCharpterCell::cellDidLoad() {
  KLTTableViewCell::cellDidLoad();
  setSelectionStyle(views::TableViewCellSelectionStyle::None);
  labTitle = label(16, KLTColor::blackColor01());
  labPage = label(11, KLTColor::grayColor03());
  vSpTop = std::make_shared<KPSeperatorView>();
  for (const auto& v : std::initializer_list<std::shared_ptr<views::View>>{labTitle, labPage, vSpTop})
    contentView().addSubview(v);
}

void KLTExerciseSignCharpterCell::setDatasource(const KLTBookCharpterModel& chapter) {
  labTitle->setText(trimmed(chapter.title.value_or("")));
  labPage->setText(pageText(chapter.page));
  // The separator is hidden exactly where heightFor gives 56, for a later chapter that follows no
  // topics. The two conditions mirror each other and have to be changed together.
  vSpTop->setHidden(chapter.index != 0 && !chapter.previousHasTopic);
}

double KLTExerciseSignCharpterCell::heightFor(const KLTBookCharpterModel& chapter) {
  return chapter.index == 0 || chapter.previousHasTopic ? 112 : 56;
}

void KLTExerciseSignCharpterLevel2::cellDidLoad() {
  KLTTableViewCell::cellDidLoad();
  setSelectionStyle(views::TableViewCellSelectionStyle::None);
  labTitle = label(16, KLTColor::blackColor01(), 0);
  contentView().addSubview(labTitle);
}

void KLTExerciseSignCharpterLevel2::setDatasource(const views::DataRecord& record) {
  KLTTableViewCell::setDatasource(record);
  labTitle->setText(json::textValue(record.valueForKeyPath("title")).value_or(""));
}

double KLTExerciseSignCharpterLevel2::cellHeightForDatasource(const views::DataRecord& record) {
  return grownHeight(json::textValue(record.valueForKeyPath("title")).value_or(""), 16, screenWidth() - 28, 20, 77);
}

void KLTExerciseSignCharpterLevel3::cellDidLoad() {
  KLTTableViewCell::cellDidLoad();
  setSelectionStyle(views::TableViewCellSelectionStyle::None);
  labTitle = label(12, KLTColor::blackColor01(), 0);
  contentView().addSubview(labTitle);
}

void KLTExerciseSignCharpterLevel3::setDatasource(const views::DataRecord& record) {
  KLTTableViewCell::setDatasource(record);
  labTitle->setText(json::textValue(record.valueForKeyPath("title")).value_or(""));
}

// For a line height of 14 one line counts as 16, so a two-line title measuring 28 gives 29 - 16 +
// 72 = 85.
double KLTExerciseSignCharpterLevel3::cellHeightForDatasource(const views::DataRecord& record) {
  return grownHeight(json::textValue(record.valueForKeyPath("title")).value_or(""), 12, screenWidth() - 28, 15, 72);
}

// ---- records ----

void KLTTopicModel::setPropertyValue(const std::string& key, const Json& value) {
  // Keys arrive as property names, which is why the JSON "id" is tested as topicId. Unknown keys
  // are ignored. The answer is stored raw and turned into display text only when answer() is
  // called.
  if (key == "topicId") topicId = json::textValue(value);
  if (key == "title") title = json::textValue(value);
  if (key == "pid") pid = json::textValue(value);
  if (key == "problemCount") problemCount = numberOf(value);
  if (key == "status") status = numberOf(value);
  if (key == "answer") answer_ = json::textValue(value);
}

std::string KLTTopicModel::answer() const {
  // The markers are filled by position and are all strings, so a swapped pair would still compile;
  // the order must follow the Markers struct.
  return answerText(answer_, Markers{localized("TEXT_EXERCISE_NOANSWER_SHOW"), localized("TEXT_EXERCISE_IMAGE"),
                                     localized("TEXT_EXERCISE_ANSWER_SHOW"), localized("TEXT_EXERCISE_NOANSWER"),
                                     localized("TEXT_EXERCISE_ANSWER")});
}

std::string KLTTopicModel::answerText(const std::optional<std::string>& stored, const Markers& markers) {
  if (!stored || stored->empty()) return markers.noAnswerShow;
  // An empty marker is never searched for: it would be found everywhere, and its removal would never end.
  auto contains = [&stored](const std::string& marker) {
    return !marker.empty() && stored->find(marker) != std::string::npos;
  };
  // The image marker is tested first and wins if both markers occur. Either one replaces the whole
  // text, so anything stored beside it is not shown.
  if (contains(markers.image)) return markers.answerShow;
  if (contains(markers.noAnswer)) return markers.noAnswerShow;
  std::string shown = *stored;
  if (markers.answer.empty()) return shown;
  // Each removal shortens the text, and the search goes on from the same spot, so the loop ends.
  // With the marker "[A]", "[A]x[A]y" becomes "xy".
  for (auto at = shown.find(markers.answer); at != std::string::npos; at = shown.find(markers.answer, at))
    shown.erase(at, markers.answer.size());
  return shown;
}

void KLTHomeworkModel::setPropertyValue(const std::string& key, const Json& value) {
  if (key == "topics") {
    // Cleared before the type is checked, so a new value replaces the old topics and one that is
    // no array leaves the list empty.
    topics.clear();
    if (value.is_array())
      for (const auto& element : value) topics.push_back(KPBaseModel::make<KLTTopicModel>(element));
  } else if (key == "bookName") {
    bookName = json::textValue(value);
  } else if (key == "press") {
    press = json::textValue(value);
  } else if (key == "finishTime") {
    finishTime = numberOf(value);
  }
}
