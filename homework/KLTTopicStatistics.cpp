/*
 * Draws one bar that grows to its share in small timed steps, and checks the statistics reply
 * before a page uses it. startAnimation hands the two counts to startTimer, each tick of which
 * runs timeChanged; that sets the number and the bar height, and the new height takes effect
 * through layoutSubviews. Set the counts before starting and the delegate before activating. Taps
 * go through setIsActive and showTips, which tell the delegate and open the tip. Starting an
 * animation or showing a tip needs a bar owned by a shared pointer.
 */
#include "homework/KLTTopicStatistics.h"

#include <algorithm>

#include "api/ErrorMessages.h"
#include "api/KLTHomeworkService.h"
#include "frame/ScreenRoutes.h"
#include "homework/KLTHomeworkViewerRows.h"
#include "platform/di/Container.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Gesture.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Storyboard.h"
#include "store/KLTAppConfig.h"
#include "store/KLTUserEntity.h"
#include "ui/KLTColor.h"
#include "ui/KLTLoadFailedView.h"
#include "ui/KPButton.h"
#include "ui/KPPromptUtil.h"

using foundation::Json;
using KLTHomeworkText::localized;
using views::Rect;

// ---- bar ----

KLTTopicProcessView::KLTTopicProcessView() {
  setBackgroundColor(views::Color::clear());
  labArea = std::make_shared<views::Label>();
  labArea->setFont(views::Font::system(12));
  labArea->setTextAlignment(views::TextAlignment::Center);
  vBar = std::make_shared<views::View>();
  labPercent = std::make_shared<views::Label>();
  labPercent->setFont(views::Font::system(18));
  labPercent->setTextAlignment(views::TextAlignment::Right);
  labPercent->setText("0");
  labUnit = std::make_shared<views::Label>();
  labUnit->setFont(views::Font::system(10));
  labUnit->setText("%");
  for (const auto& v : std::initializer_list<std::shared_ptr<views::View>>{vBar, labArea, labPercent, labUnit})
    addSubview(v);
  // Bars start inactive: grey, without their number.
  setIsActive(false);
  auto background = std::make_shared<views::TapGestureRecognizer>();
  auto number = std::make_shared<views::TapGestureRecognizer>();
  addGestureRecognizer(background);
  // Lets the number take taps of its own, apart from the recogniser on the bar as a whole.
  labPercent->setUserInteractionEnabled(true);
  labPercent->addGestureRecognizer(number);
  background->addTarget([this](views::GestureRecognizer& g) {
    if (g.state() == views::GestureState::Ended) handleBackgroundTaped();
  });
  number->addTarget([this](views::GestureRecognizer& g) {
    if (g.state() == views::GestureState::Ended) handlePercentLabelTaped();
  });
}

KLTTopicProcessView::~KLTTopicProcessView() {
  stopTimer();
  // The recognisers' handlers keep a plain this, and a recogniser or the public labPercent may be
  // held elsewhere for longer than the bar, so they are detached here.
  for (const auto& g : gestureRecognizers()) removeGestureRecognizer(g.get());
  for (const auto& g : labPercent->gestureRecognizers()) labPercent->removeGestureRecognizer(g.get());
  delegate.reset();
}

void KLTTopicProcessView::layoutSubviews() {
  const double w = bounds().width(), h = bounds().height();
  labArea->setFrame(Rect(0, h - 20, w, 20));
  const double barWidth = std::min(36.0, w);
  // The bottom edge stays 24 points above the view's bottom, so a growing height moves the top up.
  // In an 80 by 232 view a height of 90 gives x 22 and y 118.
  vBar->setFrame(Rect((w - barWidth) / 2, h - 20 - 4 - barHeight_, barWidth, barHeight_));
  // The right-aligned number ends at w / 2 + 10, exactly where the unit begins, so the two stay
  // together however many digits are shown. Both ride on the bar's top.
  labPercent->setFrame(Rect(0, vBar->frame().y() - 26, w / 2 + 10, 22));
  labUnit->setFrame(Rect(w / 2 + 10, vBar->frame().y() - 20, w / 2 - 10, 14));
}

void KLTTopicProcessView::setIsActive(bool active) {
  isActive_ = active;
  labPercent->setHidden(!active);
  labUnit->setHidden(!active);
  if (active) {
    vBar->setBackgroundColor(KLTColor::blueColor04());
    labArea->setTextColor(KLTColor::blueColor04());
    // Called last, so the delegate sees a bar already marked and coloured as active. It is called
    // on each activation, even of a bar that was active before.
    if (auto d = delegate.lock()) d->processViewDidActive(*this);
  } else {
    vBar->setBackgroundColor(KLTColor::grayColor01());
    labArea->setTextColor(KLTColor::grayColor02());
  }
}

void KLTTopicProcessView::setAreaType(const std::string& key) {
  areaType_ = key;
  labArea->setText(areaString(key));
}

std::string KLTTopicProcessView::areaString(const std::string& key) {
  if (key == "clz") return localized("TEXT_PROBLEM_AREANAME_THISCLASS");
  if (key == "schl") return localized("TEXT_PROBLEM_AREANAME_THISSCHOOL");
  if (key == "area") return localized("TEXT_PROBLEM_AREANAME_THISAREA");
  if (key == "city") return localized("TEXT_PROBLEM_AREANAME_THISCITY");
  // An unknown key leaves the caption empty.
  return std::string();
}

double KLTTopicProcessView::percent(std::int64_t a, std::int64_t b) {
  if (b == 0) return 0;
  const double p = static_cast<double>(a) / static_cast<double>(b);
  // Capped for the bar's height: 5 of 4 gives 1. There is no lower bound here, so the counts must
  // not be negative.
  return p * 100 > 100 ? 1 : p;
}

std::int64_t KLTTopicProcessView::wholePercent(std::int64_t a, std::int64_t b) {
  // Integers throughout: a fraction such as 29 / 100 × 100 comes out of floating point as 28.999…
  if (b == 0) return 0;
  // The division drops the remainder: 2 of 3 gives 66, and 199 of 200 gives 99, so 100 appears
  // only once a reaches b.
  return std::clamp<std::int64_t>(a * 100 / b, 0, 100);
}

void KLTTopicProcessView::showTips() {
  // Dismisses the tip already open, so that repeated taps do not stack bubbles.
  hideTips();
  const std::string text =
      foundation::str::format(localized("Text_TopicProcess_Tips_NoCompare"),
                              {wholePercent(problemCount, maxCount), static_cast<std::int64_t>(problemCount),
                               static_cast<std::int64_t>(maxCount)});
  tip_ = std::make_shared<views::TipBubble>(text);
  tip_->setBubbleColor(views::Color::rgb(67, 69, 75, 0.9));
  tip_->setTextFont(views::Font::system(11));
  tip_->setTextAlignment(views::TextAlignment::Center);
  tip_->setMaxWidth(120);
  tip_->setSidePadding(10);
  tip_->setTopBottomPadding(10);
  tip_->presentPointingAt(labPercent, foundation::shared_this(this), true);
}

void KLTTopicProcessView::hideTips() {
  if (tip_) tip_->dismiss(true);
  tip_.reset();
}

void KLTTopicProcessView::startAnimation() { startTimer(problemCount, maxCount); }

void KLTTopicProcessView::startTimer(std::int32_t a, std::int32_t b) {
  stopTimer();
  step_ = 0;
  // Copies, so a later change of problemCount or maxCount does not bend an animation under way.
  timerA_ = a;
  timerB_ = b;
  // The timer holds the bar until its steps are done.
  auto self = foundation::shared_this(this);
  // Tells the handler which timer it belongs to, so a late tick of a cancelled timer cannot
  // advance the run that replaced it. The pointer is weak because the timer holds the handler, and
  // a shared one would make the timer hold itself.
  auto current = std::make_shared<std::weak_ptr<dispatch::Timer>>();
  timer_ = dispatch::Timer::start(dispatch::mainQueue(), std::chrono::milliseconds(20), [self, current] {
    if (self->timer_ && self->timer_ == current->lock()) self->timeChanged();
  });
  *current = timer_;
}

void KLTTopicProcessView::stopTimer() {
  if (timer_) timer_->cancel();
  timer_.reset();
}

void KLTTopicProcessView::timeChanged() {
  // The tick after the last step does nothing but stop the timer, which also releases the bar: 20
  // steps of 20 ms, then one more tick.
  if (step_ >= kSteps) {
    stopTimer();
    return;
  }
  const std::int64_t n = ++step_;
  // Multiplying both sides keeps the step in integers. For 3 of 12, step 10 gives 30 of 240, shown
  // as 12 percent, and step 20 gives 60 of 240, the final 25. Widening to 64 bits first keeps the
  // products from overflowing.
  const std::int64_t a = static_cast<std::int64_t>(timerA_) * n, b = static_cast<std::int64_t>(timerB_) * kSteps;
  textAnimate(wholePercent(a, b));
  histogramAnimate(percent(a, b));
}

void KLTTopicProcessView::textAnimate(std::int64_t shown) { labPercent->setText(std::to_string(shown)); }

void KLTTopicProcessView::histogramAnimate(double fraction) {
  // A share of 0.25 gives 41 + 8 = 49 points; at 0 the minimum still leaves a visible stub.
  barHeight_ = fraction * 100 * kPointsPerPercent + kMinBarHeight;
  setNeedsLayout();
  // Lays out now, so the bar's height changes in the same tick as its number.
  layoutIfNeeded();
}

void KLTTopicProcessView::handleBackgroundTaped() {
  // An active bar is left alone, so the delegate is not told twice.
  if (!isActive_) setIsActive(true);
}

void KLTTopicProcessView::handlePercentLabelTaped() {
  if (!isActive_) return;
  if (auto d = delegate.lock()) d->processViewDidShowDetail(*this);
  showTips();
}

// ---- statistics page ----

std::optional<std::vector<std::string>> KLTTopicStatistic::names(const Json& reply) {
  const auto list = foundation::json::listAt(reply, "student_names");
  if (list.wrong()) return std::nullopt;
  std::vector<std::string> names;
  names.reserve(list.value().size());
  for (const auto& name : list.value()) {
    // One entry of another kind fails the whole list, rather than yielding names with a gap.
    if (!name.is_string()) return std::nullopt;
    names.push_back(name.get<std::string>());
  }
  return names;
}

bool KLTTopicStatistic::countsReadable(const Json& reply) {
  // These must match the keys updateProcess reads: a key added there alone would go unchecked.
  for (const char* key : {"clazz_not_user_number", "clazz_number", "school_not_user_number", "school_number",
                          "area_not_user_number", "area_number", "city_not_user_number", "city_number"}) {
    // A null passes like an absent count, and both are read as 0 later.
    const auto count = foundation::json::nonNullValue(reply, key);
    if (count && !count->is_number()) return false;
  }
  return reply.is_object();
}
