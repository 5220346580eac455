/*
 * Runs the header and the footer as two small state machines driven by the scroll view they sit
 * on. Being added to a scroll view registers a component as its observer and lets it claim inset;
 * from then on scroll callbacks, taps or direct calls lead to beginRefreshing(), which changes the
 * state first and then queues the user's callbacks. Nothing here ends a refresh by itself except
 * leaving the scroll view, so the owner has to call endRefreshing() when its work is done. A
 * generation counter ties queued callbacks to their refresh, and each component remembers the
 * inset it added so that it takes back just that much.
 */
#include "platform/views/Refresh.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/ActivityIndicator.h"
#include "platform/views/Gesture.h"
#include "platform/views/Label.h"
#include "platform/views/Painter.h"

namespace views {

namespace {

constexpr double kTextGap = 20;       // between the arrow or spinner and the text
constexpr double kArrowSize = 15;
constexpr double kRefreshAnimationSeconds = 0.25;
const Color kTextColor = Color::white(0.4);

std::shared_ptr<Label> makeTextLabel() {
  auto label = std::make_shared<Label>();
  label->setFont(Font::bold(14));
  label->setTextColor(kTextColor);
  label->setTextAlignment(TextAlignment::Center);
  return label;
}

// A hidden or empty label counts as 0, which lets layoutStateRow() centre the arrow or spinner
// when no text shows. The huge limits keep the measured text from being wrapped or cut.
double textWidth(const Label& label) {
  if (label.isHidden() || label.text().empty()) return 0;
  return std::ceil(label.sizeThatFits({1e6, 1e6}).width);
}

template <class T>
std::shared_ptr<T> findComponent(const ScrollView& scrollView) {
  for (const auto& v : scrollView.subviews())
    if (auto c = std::dynamic_pointer_cast<T>(v)) return c;
  return nullptr;
}

// Setting the component that is already there changes nothing, so a running refresh goes on. The
// old one leaves first, so the new one claims its inset from a scroll view that has its own back.
template <class T>
void replaceComponent(ScrollView& scrollView, const std::shared_ptr<T>& component) {
  auto old = findComponent<T>(scrollView);
  if (old == component) return;
  if (old) old->removeFromSuperview();  // it stops refreshing and gives back its insets as it leaves
  if (component) scrollView.addSubview(component);
}

}  // namespace

// ---- the component -------------------------------------------------------------------------------------------------

RefreshComponent::RefreshComponent(double height) : View(Rect(0, 0, 0, height)), height_(height) {
  stateLabel_ = makeTextLabel();
  addSubview(stateLabel_);
  spinner_ = std::make_shared<ActivityIndicator>(ActivityIndicatorStyle::Gray);
  spinner_->setHidesWhenStopped(true);
  addSubview(spinner_);
}

RefreshComponent::~RefreshComponent() = default;

// The arrow or spinner is placed by the width of the visible text, so hiding the label has to
// trigger a new layout.
void RefreshComponent::setStateLabelHidden(bool hidden) {
  stateHidden_ = hidden;
  stateLabel_->setHidden(hidden);
  setNeedsLayout();
}

ScrollView* RefreshComponent::scrollView() const { return dynamic_cast<ScrollView*>(superview().get()); }

// Runs while superview() is still the old scroll view, which willDetach() needs to give the inset
// back. Moving within the same scroll view is no detachment: inset, observer and refresh stay as
// they are.
void RefreshComponent::willMoveToSuperview(View* newSuperview) {
  auto* sv = scrollView();
  if (!sv || sv != attachedTo_ || newSuperview == sv) return;
  willDetach();
  sv->removeObserver(this);
  attachedTo_ = nullptr;
}

void RefreshComponent::didMoveToSuperview() {
  auto* sv = scrollView();
  // Already attached here: going on would add the footer's height to the bottom inset a second
  // time.
  if (!sv || sv == attachedTo_) return;
  auto self = foundation::weak_this(this).lock();
  if (!self) return;  // not shared: it cannot be told about scrolling
  attachedTo_ = sv;
  // A list shorter than its view must still be draggable, or neither component could be pulled into view.
  sv->setAlwaysBounceVertical(true);
  sv->addObserver(self);
  didAttach();
  placeInScrollView();
}

bool RefreshComponent::otherIsRefreshing() const {
  auto* sv = scrollView();
  if (!sv) return false;
  for (const auto& v : sv->subviews()) {
    auto* other = dynamic_cast<RefreshComponent*>(v.get());
    if (other && other != this && other->isRefreshing()) return true;
  }
  return false;
}

// Each begin and each end bumps the generation, so a queued call can tell its own refresh from a
// later one. Begin, end and begin within one turn give 1, 2 and 3: the first call holds 1 and
// returns, the second holds 3 and runs. isRefreshing() alone would let both through. The weak
// pointer keeps a waiting call from prolonging the component's life.
void RefreshComponent::scheduleRefreshingCallbacks() {
  const std::uint64_t generation = ++refreshGeneration_;
  auto weak = foundation::weak_this(this);
  dispatch::mainQueue()->async([weak, generation] {
    auto self = weak.lock();
    if (!self || self->refreshGeneration_ != generation || !self->isRefreshing()) return;
    // Copies: a callback may replace this component's callbacks (a new install) while it runs.
    auto block = self->block_;
    auto action = self->targetAction_;
    if (block) block();
    // Runs even if the block has just ended the refresh; the generation is not checked again
    // between the two.
    if (action) action();
  });
}

void RefreshComponent::setStateTitle(int state, const std::string& title) {
  titles_[state] = title;
  if (state == stateNumber()) stateDidChange();
}

std::string RefreshComponent::stateTitle(int state) const {
  auto it = titles_.find(state);
  return it == titles_.end() ? std::string() : it->second;
}

// Places `side` by the widest visible label, not just the state label, so it clears the time text
// as well. Width 320, widest text 120 and a 15 wide arrow give 160 - 60 - 20 - 7.5 = 72.5: the
// arrow ends at 80 and the text starts at 100. It is centred over the full height even when the
// state text has only the upper half. The spinner shares the spot, as the header shows one or the
// other.
void RefreshComponent::layoutStateRow(View& side, double textTop, double textHeight) {
  const double w = bounds().width();
  stateLabel_->setFrame({0, textTop, w, textHeight});
  double widest = textWidth(*stateLabel_);
  for (const auto& v : subviews())
    if (auto* label = dynamic_cast<Label*>(v.get()); label && label != stateLabel_.get())
      widest = std::max(widest, textWidth(*label));
  const double centreX = widest > 0 ? w / 2 - widest / 2 - kTextGap - side.bounds().width() / 2 : w / 2;
  side.setCenter({centreX, bounds().height() / 2});
  spinner_->setCenter(side.center());
}

// ---- the header ----------------------------------------------------------------------------------------------------

// A downward arrow; it turns upward while the header is pulled far enough.
class RefreshHeader::Arrow : public View {
 public:
  Arrow() : View(Rect(0, 0, kArrowSize, kArrowSize * 2.5)) { setUserInteractionEnabled(false); }
  std::string className() const override { return "RefreshArrow"; }
  void drawRect(Painter& p, const Rect&) override {
    const Rect b = bounds();
    p.setStrokeColor(kTextColor);
    p.setLineWidth(2);
    p.setLineCap(LineCap::Round);
    // In the 15 by 37.5 box the shaft runs from y = 2 to 35.5 and the head's wings start at y =
    // 28. The margin of 2 leaves room for the round caps, which reach 1 beyond the ends.
    p.drawLine({b.midX(), b.minY() + 2}, {b.midX(), b.maxY() - 2});
    p.strokePolyline({{b.minX() + 2, b.maxY() - kArrowSize / 2 - 2}, {b.midX(), b.maxY() - 2},
                      {b.maxX() - 2, b.maxY() - kArrowSize / 2 - 2}});
  }
};

RefreshHeader::RefreshHeader() : RefreshComponent(kHeight) {
  // The time label and the arrow must exist before the first setTitle(): Idle is the current
  // state, so its title calls stateDidChange() at once, and that uses both.
  timeLabel_ = makeTextLabel();
  addSubview(timeLabel_);
  arrow_ = std::make_shared<Arrow>();
  addSubview(arrow_);
  setTitle("Pull down to refresh", RefreshHeaderState::Idle);
  setTitle("Release to refresh", RefreshHeaderState::Pulling);
  setTitle("Loading...", RefreshHeaderState::Refreshing);
}

RefreshHeader::~RefreshHeader() = default;

void RefreshHeader::setLastUpdatedTimeLabelHidden(bool hidden) {
  timeHidden_ = hidden;
  timeLabel_->setHidden(hidden);
  setNeedsLayout();
}

// The text is read again at once under the new key. Headers left on the default key share one
// stored time.
void RefreshHeader::setLastUpdatedTimeKey(const std::string& key) {
  timeKey_ = key.empty() ? std::string(kDefaultLastUpdatedTimeKey) : key;
  refreshTimeText();
}

std::optional<double> RefreshHeader::lastUpdatedTime() const {
  auto value = foundation::UserDefaults::standard().objectForKey(timeKey_);
  // A stored value that is not a number is treated as no record.
  if (!value || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

// An empty function brings back the default text.
void RefreshHeader::setLastUpdatedTimeText(std::function<std::string(std::optional<double>)> format) {
  timeText_ = std::move(format);
  refreshTimeText();
}

// Compares calendar fields in local time, not elapsed hours: at 00:10 a refresh from 23:55 already
// shows its date. Today gives "Today 09:05", the same year "03-07 09:05" and another year
// "2023-03-07 09:05", each after the prefix. The text is fixed when built, so "Today" stays until
// refreshTimeText() runs again.
std::string RefreshHeader::defaultLastUpdatedTimeText(std::optional<double> seconds) {
  const auto& bundle = foundation::Bundle::main();
  const std::string prefix = bundle.localizedString("RefreshHeaderLastTimeText", std::string("Last updated: "));
  if (!seconds) return prefix + bundle.localizedString("RefreshHeaderNoneLastDateText", std::string("No record"));
  const auto ms = static_cast<std::int64_t>(std::llround(*seconds * 1000));
  const auto then = foundation::Clock::localFields(ms);
  const auto now = foundation::Clock::localFields(foundation::Clock::nowMs());
  char text[32];
  if (then.year == now.year && then.month == now.month && then.day == now.day) {
    std::snprintf(text, sizeof text, " %02d:%02d", then.hour, then.minute);
    return prefix + bundle.localizedString("RefreshHeaderDateTodayText", std::string("Today")) + text;
  }
  if (then.year == now.year)
    std::snprintf(text, sizeof text, "%02d-%02d %02d:%02d", then.month, then.day, then.hour, then.minute);
  else
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", then.year, then.month, then.day, then.hour,
                  then.minute);
  return prefix + text;
}

void RefreshHeader::refreshTimeText() {
  const auto time = lastUpdatedTime();
  timeLabel_->setText(timeText_ ? timeText_(time) : defaultLastUpdatedTimeText(time));
  setNeedsLayout();
}

void RefreshHeader::setState(RefreshHeaderState s) {
  if (s == state_) return;
  state_ = s;
  stateDidChange();
}

// Updates only what is shown; insets and callbacks are left to the callers of setState().
// setStateTitle() also calls it without a change of state, so it must be repeatable.
void RefreshHeader::stateDidChange() {
  stateLabel_->setText(title(state_));
  const bool refreshing = state_ == RefreshHeaderState::Refreshing;
  arrow_->setHidden(refreshing);
  if (refreshing)
    spinner_->startAnimating();
  else
    spinner_->stopAnimating();
  const auto turn = state_ == RefreshHeaderState::Pulling ? AffineTransform::rotation(std::numbers::pi)
                                                           : AffineTransform();
  // Skipped while refreshing, when the arrow is hidden: it keeps its upward turn from the pull and
  // turns back down when the header becomes idle.
  if (!refreshing) View::animate(kRefreshAnimationSeconds, [&] { arrow_->setTransform(turn); });
  refreshTimeText();
}

void RefreshHeader::layoutSubviews() {
  const double w = bounds().width(), h = bounds().height();
  const bool both = !isStateLabelHidden() && !timeHidden_;
  if (both) {
    layoutStateRow(*arrow_, 0, h / 2);
    timeLabel_->setFrame({0, h / 2, w, h / 2});
  } else {
    // With one label hidden, both get the full height, so whichever is visible is centred.
    layoutStateRow(*arrow_, 0, h);
    timeLabel_->setFrame({0, 0, w, h});
  }
}

void RefreshHeader::placeInScrollView() {
  auto* sv = scrollView();
  if (!sv) return;
  // Just above the content's origin: it comes into view as the content is pulled below its resting top.
  setFrame({0, -kHeight, sv->bounds().width(), kHeight});
}

// With an inset of 64 set by others, a refresh raises the total to 118, and 118 - 54 gives 64
// again.
double RefreshHeader::restingTopInset() const {
  return scrollView() ? scrollView()->contentInset().top - addedTopInset_ : 0;
}

// Subtracts its own share instead of restoring a saved inset, so changes made by others survive.
// The share is cleared before the new inset is set, so a scroll callback during that call would
// not subtract it twice; a second call does nothing.
void RefreshHeader::giveBackInset() {
  auto* sv = scrollView();
  if (!sv || addedTopInset_ == 0) return;
  EdgeInsets inset = sv->contentInset();
  inset.top -= addedTopInset_;
  addedTopInset_ = 0;
  sv->setContentInset(inset);
}

void RefreshHeader::scrollViewDidScroll(ScrollView& sv) {
  if (state_ == RefreshHeaderState::Refreshing) return;
  // With a resting inset of 64 the line is at -64 - 54 = -118. Exactly on the line counts as not
  // pulled far enough.
  const double pullLine = -restingTopInset() - pullingThreshold();
  const double y = sv.contentOffset().y;
  if (!sv.isDragging()) {
    // The drag's end has already decided; anything else that moves the content leaves the header idle.
    if (state_ == RefreshHeaderState::Pulling) setState(RefreshHeaderState::Idle);
    return;
  }
  if (state_ == RefreshHeaderState::Idle && y < pullLine && !otherIsRefreshing())
    setState(RefreshHeaderState::Pulling);
  else if (state_ == RefreshHeaderState::Pulling && y >= pullLine)
    setState(RefreshHeaderState::Idle);
}

void RefreshHeader::scrollViewWillEndDragging(ScrollView& sv, Point, Point& target) {
  if (state_ != RefreshHeaderState::Pulling) return;
  // beginRefreshing() has to come before the target is computed, as it enlarges the inset: from 0
  // to 54, so the content rests at -54. If the footer is refreshing it refuses, and the header
  // drops back to idle.
  if (beginRefreshing())
    target.y = -sv.contentInset().top;  // come to rest with the header in view
  else
    setState(RefreshHeaderState::Idle);
}

bool RefreshHeader::beginRefreshing() {
  auto* sv = scrollView();
  if (!sv) return false;
  if (state_ == RefreshHeaderState::Refreshing) return true;
  if (otherIsRefreshing()) return false;
  // The state changes before the inset, so scroll callbacks caused by the inset or offset change
  // return early in scrollViewDidScroll().
  setState(RefreshHeaderState::Refreshing);
  EdgeInsets inset = sv->contentInset();
  inset.top += kHeight;
  addedTopInset_ = kHeight;
  sv->setContentInset(inset);
  // A drag that ends here sets where the content comes to rest; otherwise bring the header into view.
  if (!sv->isDragging()) sv->setContentOffset({sv->contentOffset().x, -inset.top}, true);
  scheduleRefreshingCallbacks();
  return true;
}

void RefreshHeader::endRefreshing() {
  if (state_ != RefreshHeaderState::Refreshing) return;
  // A refresh ended before its queued turn never calls the block or action, though its time is
  // still recorded.
  cancelRefreshingCallbacks();
  // Recorded before the state changes, so the idle header shows the new time.
  foundation::UserDefaults::standard().setDouble(timeKey_, foundation::Clock::nowSeconds());
  setState(RefreshHeaderState::Idle);
  giveBackInset();
  auto* sv = scrollView();
  if (!sv || sv->isDragging()) return;  // a drag in progress springs back by itself when it ends
  const double top = -sv->contentInset().top;
  // Scrolls back only if the content now rests too low: with no other inset, an offset of -54 goes
  // to 0, while a user who has scrolled on to 200 stays there.
  if (sv->contentOffset().y < top) sv->setContentOffset({sv->contentOffset().x, top}, true);
}

// The time under the key may have changed since this header was built, so it is read again.
void RefreshHeader::didAttach() { refreshTimeText(); }

void RefreshHeader::willDetach() {
  // Leaving the scroll view stops a refresh without counting it as an update.
  cancelRefreshingCallbacks();
  setState(RefreshHeaderState::Idle);
  giveBackInset();
}

// ---- the footer ----------------------------------------------------------------------------------------------------

RefreshFooter::RefreshFooter() : RefreshComponent(kHeight) {
  setTitle("Tap or pull up to load more", RefreshFooterState::Idle);
  setTitle("Loading more...", RefreshFooterState::Refreshing);
  setTitle("No more data", RefreshFooterState::NoMoreData);
  // A tap on an idle footer loads more, as scrolling it into view does.
  tap_ = std::make_shared<TapGestureRecognizer>([this](GestureRecognizer& g) {
    if (g.state() == GestureState::Ended && state_ == RefreshFooterState::Idle) beginRefreshing();
  });
  addGestureRecognizer(tap_);
}

RefreshFooter::~RefreshFooter() = default;

void RefreshFooter::setState(RefreshFooterState s) {
  if (s == state_) return;
  state_ = s;
  stateDidChange();
}

void RefreshFooter::stateDidChange() {
  stateLabel_->setText(title(state_));
  if (state_ == RefreshFooterState::Refreshing)
    spinner_->startAnimating();
  else
    spinner_->stopAnimating();
  // The new title may have another width, which moves the spinner.
  setNeedsLayout();
}

void RefreshFooter::layoutSubviews() { layoutStateRow(*spinner_, 0, bounds().height()); }

void RefreshFooter::placeInScrollView() {
  auto* sv = scrollView();
  if (!sv) return;
  // Right after the content's end, in the room the bottom inset keeps for it.
  setFrame({0, sv->contentSize().height, sv->bounds().width(), kHeight});
}

// Unlike the header's inset, this one does not depend on the state: it stays through idle,
// refreshing and no more data, until willDetach().
void RefreshFooter::didAttach() {
  auto* sv = scrollView();
  EdgeInsets inset = sv->contentInset();
  inset.bottom += kHeight;
  addedBottomInset_ = kHeight;
  sv->setContentInset(inset);
}

void RefreshFooter::willDetach() {
  cancelRefreshingCallbacks();
  // No more data is kept when the footer leaves; only a running refresh is reset.
  if (state_ == RefreshFooterState::Refreshing) setState(RefreshFooterState::Idle);
  auto* sv = scrollView();
  if (!sv || addedBottomInset_ == 0) return;
  EdgeInsets inset = sv->contentInset();
  inset.bottom -= addedBottomInset_;
  addedBottomInset_ = 0;
  sv->setContentInset(inset);
}

// Needs a scroll view, as does contentFillsView(); both are called only from scroll callbacks.
// With content of 1000, a view of 600 and 34 of foreign bottom inset, the offset must reach 1044 +
// 34 - 0.5 - 600 = 477.5, just under the furthest rest of 478. The half point absorbs rounding.
bool RefreshFooter::isFullyInView() const {
  const auto* sv = scrollView();
  const double belowFooter = sv->contentInset().bottom - addedBottomInset_;
  return sv->contentOffset().y + sv->bounds().height() >= frame().maxY() + belowFooter - 0.5;
}

bool RefreshFooter::contentFillsView() const {
  const auto* sv = scrollView();
  // The bottom inset is left out, and content that fits exactly counts as not filling the view.
  return sv->contentInset().top + sv->contentSize().height > sv->bounds().height();
}

void RefreshFooter::scrollViewDidScroll(ScrollView& sv) {
  // Loads more when the user's scrolling (a drag or the glide after it) brings the whole footer into view.
  if (state_ != RefreshFooterState::Idle || !(sv.isDragging() || sv.isDecelerating())) return;
  // If a refresh ends without adding content, the footer is still in view and the next step of a
  // drag or glide starts another; endRefreshingWithNoMoreData() prevents that.
  if (contentFillsView() && isFullyInView()) beginRefreshing();
}

void RefreshFooter::scrollViewWillEndDragging(ScrollView& sv, Point, Point&) {
  // Content shorter than the view: the footer is in view from the start, so a drag upwards asks for more.
  if (state_ != RefreshFooterState::Idle || contentFillsView()) return;
  // With a minimum offset of 0, letting go at 12 loads more, while letting go at -12, a pull
  // downwards, does not.
  if (sv.contentOffset().y > sv.minimumContentOffset().y) beginRefreshing();
}

// Needs no inset change, as the room was claimed on attaching. An already running refresh is
// reported as true before the other checks can refuse.
bool RefreshFooter::beginRefreshing() {
  if (!scrollView()) return false;
  if (state_ == RefreshFooterState::Refreshing) return true;
  if (state_ != RefreshFooterState::Idle || otherIsRefreshing()) return false;
  setState(RefreshFooterState::Refreshing);
  scheduleRefreshingCallbacks();
  return true;
}

void RefreshFooter::endRefreshing() {
  // Also keeps a late call from undoing no more data; only resetNoMoreData() leads back to idle
  // from there.
  if (state_ != RefreshFooterState::Refreshing) return;
  cancelRefreshingCallbacks();
  setState(RefreshFooterState::Idle);
}

// Works from idle as well, for a list known to be complete without a load.
void RefreshFooter::endRefreshingWithNoMoreData() {
  cancelRefreshingCallbacks();
  setState(RefreshFooterState::NoMoreData);
}

void RefreshFooter::resetNoMoreData() {
  if (state_ == RefreshFooterState::NoMoreData) setState(RefreshFooterState::Idle);
}

// ---- attaching -----------------------------------------------------------------------------------------------------

std::shared_ptr<RefreshHeader> refreshHeader(const ScrollView& scrollView) {
  return findComponent<RefreshHeader>(scrollView);
}

void setRefreshHeader(ScrollView& scrollView, const std::shared_ptr<RefreshHeader>& header) {
  replaceComponent(scrollView, header);
}

std::shared_ptr<RefreshFooter> refreshFooter(const ScrollView& scrollView) {
  return findComponent<RefreshFooter>(scrollView);
}

void setRefreshFooter(ScrollView& scrollView, const std::shared_ptr<RefreshFooter>& footer) {
  // Components are found by type, so replacing the footer leaves the header and its refresh alone.
  replaceComponent(scrollView, footer);
}

}  // namespace views
