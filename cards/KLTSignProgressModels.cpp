/*
 * Shows how far a class message has been signed for, as a ring that counts up to a percentage, two
 * foldable grids of names and a page for the complete case. The ring's model requests the confirm
 * list when its screen appears and stores the reply on the message. The change signal of the
 * stored list then brings the attached models back on the main queue, where they read the message
 * afresh and update their views, so a reply does not reach a view directly. Rings share one named
 * timer task, and a record of the ring now counting decides who may remove it.
 */
#include "cards/KLTSignProgressModels.h"

#include <algorithm>
#include <any>
#include <cmath>

#include "api/ErrorMessages.h"
#include "api/KLTMessageService.h"
#include "cards/KLTMessageCellUtil.h"
#include "msgservice/KLTLoopingService.h"
#include "msgservice/KLTMessageManager.h"
#include "platform/device/Analytics.h"
#include "platform/di/Container.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/DataRecord.h"
#include "platform/views/Storyboard.h"
#include "platform/views/ViewController.h"
#include "platform/views/Window.h"
#include "ui/CircleProgressView.h"
#include "ui/GPLoadingView.h"
#include "ui/KLTColor.h"
#include "ui/KPCoverView.h"
#include "ui/KLTNamePills.h"
#include "ui/KPPromptUtil.h"

using foundation::Json;
using views::Rect;

namespace {
// One blue for the ring's arc and the full page, so that the two match when the last child has
// been signed for.
const views::Color kSignedBlue = views::Color::rgb(153, 216, 255);
// Seconds between ticks: the 20 steps of a count-up take about 0.4 s.
constexpr double kTick = 0.02;

using foundation::localized;

std::shared_ptr<KLTTimerService> timerService() { return di::getBeanFromDIContainer<KLTTimerService>(); }

// The ring whose count-up runs under the shared task name (main thread only). A new count-up replaces whatever ran
// under the name; a ring that stops, or goes, removes the task only while it is its own, so that it never cuts
// short another ring's count-up.
std::weak_ptr<views::View>& countingRing() {
  // Held weakly, so that the record does not keep a ring alive after its screen has gone.
  static std::weak_ptr<views::View> ring;
  return ring;
}

// Removes the shared task when `ring` is the one counting, or when the ring counting has gone.
void removeCountUpOf(const views::View* ring) {
  auto& counting = countingRing();
  const auto current = counting.lock();
  // A live ring other than the caller's keeps its task. Null never equals a live ring, so a call
  // with null removes the task only when no counting ring is left.
  if (current && current.get() != ring) return;
  counting.reset();
  // A ring released after the app's container (at shut-down) has no count-up left to stop.
  if (di::hasDefaultContainer()) timerService()->removeLooping(KLTSignProgress::kTimerKey);
}

// The stored list, when it is a non-empty list.
std::optional<Json> confirmList(const KLTMessageEntityPtr& message) {
  // A null message, a missing list, a value of another type and an empty list all come back as no
  // list, so callers need a single check.
  if (!message) return std::nullopt;
  auto list = KLTMessageCellUtil::messageConfirmStudents(message);
  if (!list || !list->is_array() || list->empty()) return std::nullopt;
  return list;
}

// Runs `work` on the main queue with the model, when it still exists.
template <class Model>
std::function<void(const std::optional<Json>&)> onMain(const std::shared_ptr<Model>& model,
                                                       std::function<void(Model&)> work) {
  // The subscription is held by the model itself, so a strong pointer here would form a cycle. The
  // lock is taken only once the work runs on the main queue, as the model may go between the
  // signal and that moment. The signalled list is ignored: the work reads the message again.
  std::weak_ptr<Model> weak = model;
  return [weak, work](const std::optional<Json>&) {
    dispatch::mainQueue()->async([weak, work] {
      if (auto self = weak.lock()) work(*self);
    });
  };
}
}  // namespace

namespace KLTSignProgress {

KLTMessageEntityPtr messageOf(const KLTViewModel& model) {
  // The pointer form of any_cast gives null on another type instead of throwing, so data that is
  // neither a message nor a record simply ends as null.
  if (const auto* entity = std::any_cast<KLTMessageEntityPtr>(&model.data())) return *entity;
  const auto* record = std::any_cast<views::DataRecord>(&model.data());
  return record ? record->object<KLTMessageEntity>() : nullptr;
}

// Rounds down, so that 100 stands for a full share only: 199 of 200 is 99.5 and gives 99, and 2 of
// 3 gives 66. Not-a-number needs its own test because it compares false with 0.
std::int64_t percentOf(float share) {
  // Every record expired gives 0 / 0: no share, shown as 0 rather than converted from a not-a-number.
  if (std::isnan(share) || share < 0) return 0;
  // The share is the float quotient of two counts, rounded: 7 of 10 is 0.69999998…, whose hundredfold lies just
  // under 70. Rounding moves a share of at most 1 by less than 6·10⁻⁶ percentage points, while a quotient of counts
  // below 60000 that is not a whole percentage lies at least 1/60000 points below the next one; a nudge of 10⁻⁵
  // points gives the whole ones back and moves no other.
  return static_cast<std::int64_t>(std::floor(static_cast<double>(share) * 100 + 1e-5));
}

std::int64_t wholePercent(std::uint64_t part, std::uint64_t whole) {
  if (whole == 0) return 0;
  // The part is capped first, so the result stays within 0 to 100. Multiplying before dividing
  // keeps the whole percentage: 1400 of 2000 is 140000 / 2000 = 70, where dividing first would
  // give 0.
  return static_cast<std::int64_t>(std::min(part, whole) * 100 / whole);
}

}  // namespace KLTSignProgress

// ---- ring view ----------------------------------------------------------------------------------------------------

KLTProcessCircleView::KLTProcessCircleView() : View(Rect(0, 0, 176, 176)) {
  vProgress = std::make_shared<CircleProgressView>(Rect(0, 0, 176, 176));
  addSubview(vProgress);
  // Right-aligned and ending at x = 118, two points before the unit at 120, so the number stays
  // next to its percent sign whether it has one digit or three.
  labPercent = std::make_shared<views::Label>(Rect(28, 60, 90, 48));
  labPercent->setFont(views::Font::system(44));
  labPercent->setTextAlignment(views::TextAlignment::Right);
  addSubview(labPercent);
  labUnit = std::make_shared<views::Label>(Rect(120, 78, 30, 24));
  labUnit->setFont(views::Font::system(18));
  labUnit->setText("%");
  addSubview(labUnit);
  labInfo = std::make_shared<views::Label>(Rect(28, 110, 120, 20));
  labInfo->setFont(views::Font::system(12));
  labInfo->setTextAlignment(views::TextAlignment::Center);
  labInfo->setTextColor(KLTColor::grayColor03());
  addSubview(labInfo);
}

void KLTProcessCircleView::awakeFromNib() {
  setBackgroundColor(views::Color::clear());
  // The same 44 grey that updateLabel gives for a fraction of 0, so the colour does not jump when
  // a complete count-up begins.
  labPercent->setTextColor(views::Color::rgb(44, 44, 44));
  labUnit->setTextColor(views::Color::rgb(44, 44, 44));
  labInfo->setText(localized("TEXT_SIGN_PROCESS_INFO"));
  labPercent->setText("0");
}

// Empties the ring control only: the label's text and the stored target stay. The timer task stays
// too, and a count-up still running would go on from step 0, since its ticks read timerCounts_.
void KLTProcessCircleView::resetView() {
  vProgress->setAnimationDuring(0);
  vProgress->setLineWidth(4);
  vProgress->setCurrentNumber(0);
  vProgress->setMaxNumber(0);
  vProgress->setProgressColor(kSignedBlue);
  vProgress->setTrackBackgroundColor(views::Color::rgb(249, 248, 247));
  timerCounts_ = 0;
}

void KLTProcessCircleView::currentCount(int c, int m, bool anim) {
  // Ends this ring's earlier count-up before the new target is stored, so that its steps do not go
  // on beside the new ones.
  stopAnimation();
  currentCount_ = c;
  maxCount_ = m;
  // The labels fade to white only for a full target: 100 of 100 does, 70 of 100 does not, and 0 of
  // 0 does not count as full.
  changeColor_ = c >= m && c > 0 && m > 0;
  auto weak = foundation::weak_this(this);
  auto step = [weak](int i) {
    if (auto self = weak.lock()) self->runStep(i);
  };
  // Without animation the last step alone is run, which puts the ring at its final numbers at
  // once.
  if (anim) startAnimation(step);
  else step(kSteps - 1);
}

// Draws step i of 0 to 19. The maximum is scaled by the number of steps and the current number by
// the steps done, which keeps both whole: for 70 of 100, step 0 sets 70 of 2000 and shows 3, step
// 9 sets 700 and shows 35, and step 19 sets 1400 and shows 70. The counts must not be negative, as
// they are converted to unsigned numbers.
void KLTProcessCircleView::runStep(int i) {
  isDeal_ = false;
  // The arc is drawn when the current number is set, under the maximum of that moment.
  vProgress->setCurrentNumber(static_cast<std::uint64_t>(currentCount_ * (i + 1)));
  vProgress->setMaxNumber(static_cast<std::uint64_t>(maxCount_ * kSteps));
  const auto fraction = static_cast<float>(vProgress->percent());
  // The label's whole percent from the ring's numbers themselves: the fraction of 70 of 100 as a float lies just
  // below 0.7 and would show 69.
  labPercent->setText(std::to_string(KLTSignProgress::wholePercent(vProgress->currentNumber(), vProgress->maxNumber())));
  if (changeColor_) updateLabel(fraction);
  if (onPercentHandler) onPercentHandler(fraction);
  isDeal_ = true;
}

// Registers this ring as the one counting before its task takes the shared name, so an earlier
// ring that stops later finds another owner and leaves the task alone. The timer's work only hops
// to the main queue, where the ring's state is read and changed.
void KLTProcessCircleView::startAnimation(std::function<void(int)> step) {
  timerCounts_ = 0;
  isDeal_ = true;
  auto weak = foundation::weak_this(this);
  countingRing() = weak;
  timerService()->addLoopingWithName(KLTSignProgress::kTimerKey, kTick, [weak, step] {
    dispatch::mainQueue()->async([weak, step] {
      auto self = weak.lock();
      if (!self) {
        // The ring went away during its count-up: nothing is left to step (unless another ring counts by now).
        removeCountUpOf(nullptr);
        return;
      }
      // A tick may already wait on the main queue when the ring is stopped; the cleared flag makes
      // it do nothing.
      if (!self->isDeal_) return;
      // Steps 0 to 19 have run by now, so the 21st tick finds 20 here and only takes the task
      // away.
      if (self->timerCounts_ > kSteps - 1) {
        self->stopAnimation();
        return;
      }
      const int i = self->timerCounts_;
      step(i);
      ++self->timerCounts_;
    });
  });
}

// May be called on a ring that is not counting: removeCountUpOf then leaves the task of another
// live ring untouched.
void KLTProcessCircleView::stopAnimation() {
  timerCounts_ = 0;
  isDeal_ = false;
  removeCountUpOf(this);
}

void KLTProcessCircleView::updateLabel(float fraction) {
  // Goes from 44 to 255 in step with the ring: a fraction of 0 gives 44 / 255, 0.5 gives 149.5 /
  // 255 and 1 gives 1, which is white.
  const double g = (fraction * 211 + 44) / 255;
  const auto colour = views::Color(g, g, g, 1);
  labPercent->setTextColor(colour);
  labUnit->setTextColor(colour);
}

// ---- ring view model ----------------------------------------------------------------------------------------------

std::shared_ptr<KLTProcessCircleView> KLTProcessViewModel::circleView() const {
  return std::dynamic_pointer_cast<KLTProcessCircleView>(view());
}

// The model must already be owned by a shared pointer, since shared_from_this needs an owner.
// Subscribing before the ring exists does no harm, because the work is queued for the main queue
// and runs after this method has ended.
void KLTProcessViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  if (auto message = KLTSignProgress::messageOf(*this))
    lifetime_ += message->didChangeConfirmStudents().subscribe(onMain<KLTProcessViewModel>(
        shared_from_this(), [](KLTProcessViewModel& self) { self.loadSigStat(KLTSignProgress::messageOf(self), true); }));
  auto circle = views::Nib::load<KLTProcessCircleView>("KLTProcessCircleView");
  circle->onPercentHandler = onPercentHandler_;
  setView(circle);
  circle->resetView();
}

// The handler is kept in the model as well, so it may be set before or after the ring is made:
// addToViewController hands the kept one to a new ring.
void KLTProcessViewModel::setOnPercentHandler(std::function<void(float)> handler) {
  onPercentHandler_ = std::move(handler);
  if (auto circle = circleView()) circle->onPercentHandler = onPercentHandler_;
}

void KLTProcessViewModel::viewDidAppear(bool animated) {
  KLTViewModel::viewDidAppear(animated);
  startAnimation();
}

void KLTProcessViewModel::startAnimation() {
  // Set by loadSigStat once a non-empty list has been taken up. Until then each appearance clears
  // the ring and requests the list again.
  if (showed_) return;
  if (auto circle = circleView()) circle->resetView();
  requestSigStat();
}

// Starts a round trip: the reply is written to the message with updateAsync, the change signal
// fires, and loadSigStat then starts the count-up. The callbacks hold the message and not the
// model, so a reply can still be stored after the model has gone.
void KLTProcessViewModel::requestSigStat() {
  auto message = KLTSignProgress::messageOf(*this);
  // A host that gave a plain dictionary has no stored list to refresh.
  if (!message) return;
  device::Analytics::shared().event("sign_check_and_sign");
  KPPromptUtil::prompt()->startProgress(std::string());
  auto service = di::getBeanFromDIContainer<KLTMessageService>();
  // Runs to its reply even once the screen has gone, so that the reply takes the progress indicator down.
  service->get_message_confirm_data(message->oid())
      .take(1)
      .subscribe(
          [message](const Json& reply) {
            KPPromptUtil::prompt()->stopProgress();
            // A message listed without a list has no one to count: the stored list is cleared. A reply that lists
            // no message, or one of another shape, stores nothing.
            auto students = KLTMessageManager::repliedConfirmStudents(reply);
            // Only a reply that says what the list is may overwrite the stored one; anything else
            // leaves the children already known in place.
            if (students.says != KLTMessageManager::ConfirmStudents::Says::List) return;
            message->updateAsync([message, list = std::move(students.list)] { message->setConfirm_students(list); });
          },
          [](const foundation::Error& error) {
            KPPromptUtil::prompt()->showToast(KPAddition::errorMessage(error).value_or(""));
          });
}

// The ring counts in percentages and not in children: 7 of 10 becomes a target of 70 of 100.
// Without a list nothing changes and showed_ stays as it was, so the next appearance can ask
// again.
void KLTProcessViewModel::loadSigStat(const KLTMessageEntityPtr& message, bool anim) {
  if (!confirmList(message)) return;
  const auto target = KLTSignProgress::percentOf(KLTMessageCellUtil::messageConfirmPercent(message));
  if (auto circle = circleView()) circle->currentCount(static_cast<int>(target), 100, anim);
  showed_ = true;
}

// Ends the subscription before stopping the ring, so that no further change is followed once the
// count-up has been taken down.
void KLTProcessViewModel::viewDealloc() {
  lifetime_.end();
  if (auto circle = circleView()) circle->stopAnimation();
}

// ---- member view --------------------------------------------------------------------------------------------------

KLTMemberCompletionView::KLTMemberCompletionView() : View(Rect(0, 0, views::Screen::main().size().width, 172)) {
  setBackgroundColor(views::Color::white());
  setClipsToBounds(true);
  auto title = [this] {
    auto label = std::make_shared<views::Label>();
    label->setFont(views::Font::system(12));
    label->setTextColor(KLTColor::grayColor03());
    addSubview(label);
    return label;
  };
  // Clipping is what folds a group: its pills all stay in the grid, and those below the grid's
  // shown height are cut off.
  auto view = [this] {
    auto v = std::make_shared<views::View>();
    v->setClipsToBounds(true);
    addSubview(v);
    return v;
  };
  auto arrow = [](const std::shared_ptr<views::View>& strip) {
    auto button = std::make_shared<views::Button>();
    button->setImage(views::Image::named("confirm_expand_arrow"));
    strip->addSubview(button);
    return button;
  };
  labComplete = title();
  vComplete = view();
  vCompeteExpand = view();
  btnComplete = arrow(vCompeteExpand);
  labInComplete = title();
  vInComplete = view();
  vInCompleteExpand = view();
  btnInComplete = arrow(vInCompleteExpand);
}

// The buttons belong to this view, so their actions hold it weakly; a strong pointer would keep
// view and buttons alive through each other.
void KLTMemberCompletionView::awakeFromNib() {
  auto weak = foundation::weak_this(this);
  btnComplete->addTarget(
      [weak] {
        if (auto self = weak.lock()) self->onCompleteExpandClick();
      },
      views::ControlEvent::TouchUpInside);
  btnInComplete->addTarget(
      [weak] {
        if (auto self = weak.lock()) self->onincompleteExpandClick();
      },
      views::ControlEvent::TouchUpInside);
}

// Titles 14 from the top and 20 high, grids 8 below them, 30 between the groups and 16 at the bottom: 116 in all.
void KLTMemberCompletionView::layoutSubviews() {
  View::layoutSubviews();
  // With a folded first group the grid runs from 42 to 100 and its strip to 132; the second title
  // then stands at 162 and its grid at 190. These steps must add up to kFixedHeight, which
  // setCompletionData adds to the grids and strips.
  const double w = bounds().width(), line = w - 28;
  double y = 14;
  labComplete->setFrame(Rect(14, y, line, 20));
  y += 28;
  vComplete->setFrame(Rect(14, y, line, completeGrid_));
  y += completeGrid_;
  vCompeteExpand->setFrame(Rect(0, y, w, completeStrip_));
  // The button keeps its full height even when the strip has none; the strip's clipping then hides
  // it.
  btnComplete->setFrame(Rect((w - 44) / 2, 0, 44, kStripHeight));
  y += completeStrip_ + 30;
  labInComplete->setFrame(Rect(14, y, line, 20));
  y += 28;
  vInComplete->setFrame(Rect(14, y, line, incompleteGrid_));
  y += incompleteGrid_;
  vInCompleteExpand->setFrame(Rect(0, y, w, incompleteStrip_));
  btnInComplete->setFrame(Rect((w - 44) / 2, 0, 44, kStripHeight));
}

// Replaces the pills and returns the height they need unfolded, leaving the grid's own frame to
// layoutSubviews. The old pills go before the type check, so entries that are not a list leave an
// empty grid of height 0.
double KLTMemberCompletionView::fillGrid(views::View& grid, const Json& entries, bool signedGroup) {
  // A list of its own, since removing the pills changes the grid's subviews during the loop.
  const auto shown = grid.subviews();
  for (const auto& v : shown) v->removeFromSuperview();
  if (!entries.is_array()) return 0;
  // A missing or null name shows no title.
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(foundation::json::textValue(entry, "name").value_or(""));
  std::vector<double> widths;
  for (const auto& name : names) widths.push_back(KLTNamePills::width(name, 16, 0));
  const auto frames = KLTNamePills::layout(widths);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    auto button = signedGroup ? KLTNamePills::make(names[i], KLTColor::blueColor04(), KLTColor::blueColor02())
                              : KLTNamePills::make(names[i], views::Color::rgb(191, 188, 184), std::nullopt);
    button->setFrame(frames[i]);
    grid.addSubview(button);
  }
  return KLTNamePills::height(frames);
}

// A full height of 90 gives a grid of 58 and a strip of 32, while exactly 58 fits and gets no
// strip. New data always starts folded.
void KLTMemberCompletionView::fold(double full, double& grid, double& strip, bool& expanded) {
  if (full > kFoldedHeight) {
    grid = kFoldedHeight;
    strip = kStripHeight;
  } else {
    grid = full;
    strip = 0;
  }
  expanded = false;
}

void KLTMemberCompletionView::setCompletionData(const Json& data) {
  if (!data.is_object() || data.empty()) return;
  // The count only chooses the titles: at 0 or below, the lower title says there is no one to sign
  // and the upper one is blank. The numbers in the titles come from the lists themselves.
  const auto count = data.value(KLTMemberCountKey, Json(0));
  const std::int64_t total = count.is_number() ? count.get<std::int64_t>() : 0;
  const Json incomplete = data.value(KLTMemberIncompleteKey, Json::array());
  const Json complete = data.value(KLTMemberCompleteKey, Json::array());
  const auto sizeOf = [](const Json& list) { return static_cast<std::int64_t>(list.is_array() ? list.size() : 0); };

  labInComplete->setText(total <= 0 ? localized("TEXT_SIGN_NOPARENT")
                                    : foundation::str::format(incompleteTitle_, {sizeOf(incomplete)}));
  incompleteHeight_ = fillGrid(*vInComplete, incomplete, false);
  fold(incompleteHeight_, incompleteGrid_, incompleteStrip_, incompleteExpanded_);

  labComplete->setText(total <= 0 ? std::string() : foundation::str::format(completeTitle_, {sizeOf(complete)}));
  completeHeight_ = fillGrid(*vComplete, complete, true);
  fold(completeHeight_, completeGrid_, completeStrip_, completeExpanded_);

  // Each toggle adds a half turn to its arrow, so the arrows are set straight again to match the
  // folded groups.
  btnComplete->setTransform(views::AffineTransform::identity());
  btnInComplete->setTransform(views::AffineTransform::identity());
  // An upper group of 90, folded to 58 with a strip of 32, and a lower group of 29 give 58 + 32 +
  // 29 + 0 + 116 = 235.
  curHeight_ = incompleteGrid_ + incompleteStrip_ + completeGrid_ + completeStrip_ + kFixedHeight;
  changeHeight();
}

// Lays the subviews out at once, so the handler is told the height when the view already has it.
void KLTMemberCompletionView::changeHeight() {
  auto frame = this->frame();
  frame.size.height = curHeight_;
  setFrame(frame);
  setNeedsLayout();
  layoutIfNeeded();
  if (onHeightChange_) onHeightChange_(curHeight_);
}

// Swaps one grid's share of the total height: with 235 in all and a group of 90, unfolding gives
// 235 - 58 + 90 = 267 and folding gives 235 again. The strip keeps its height, so the arrow
// remains for folding back. The handler hears the new height before this view's own frame changes.
void KLTMemberCompletionView::toggle(double full, double& grid, bool& expanded, views::Button& arrow) {
  const double target = expanded ? kFoldedHeight : full;
  curHeight_ = curHeight_ - grid + target;
  if (onHeightChange_) onHeightChange_(curHeight_);
  const auto turned = arrow.transform().rotated(M_PI);
  // The block holds locals by reference, so it must have run by the time animate returns.
  views::View::animate(0.3, [&] {
    grid = target;
    arrow.setTransform(turned);
    auto frame = this->frame();
    frame.size.height = curHeight_;
    setFrame(frame);
    setNeedsLayout();
    layoutIfNeeded();
  });
  expanded = !expanded;
}

void KLTMemberCompletionView::onCompleteExpandClick() {
  toggle(completeHeight_, completeGrid_, completeExpanded_, *btnComplete);
}

void KLTMemberCompletionView::onincompleteExpandClick() {
  toggle(incompleteHeight_, incompleteGrid_, incompleteExpanded_, *btnInComplete);
}

// ---- member view model --------------------------------------------------------------------------------------------

std::shared_ptr<KLTMemberCompletionView> KLTSignMemberModel::memberView() const {
  return std::dynamic_pointer_cast<KLTMemberCompletionView>(view());
}

void KLTSignMemberModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  if (auto message = KLTSignProgress::messageOf(*this))
    lifetime_ += message->didChangeConfirmStudents().subscribe(onMain<KLTSignMemberModel>(
        shared_from_this(), [](KLTSignMemberModel& self) { self.showDetail(KLTSignProgress::messageOf(self)); }));
  auto members = views::Nib::load<KLTMemberCompletionView>("KLTMemberCompletionView");
  // The titles are copied to the view here only; setting them on the model later does not reach a
  // view already made.
  members->setCompleteTitle(completeTitle);
  members->setIncompleteTitle(incompleteTitle);
  setView(members);
}

void KLTSignMemberModel::showDetail(const KLTMessageEntityPtr& message) {
  auto members = memberView();
  if (!members) return;
  auto weak = foundation::weak_this(this);
  // Installed before the data is set, because setCompletionData reports its height through it.
  if (onViewHeightHandler_)
    members->setOnHeightChange([weak](double h) {
      if (auto self = weak.lock()) self->setViewHeight(h);
    });
  auto host = controller();
  const auto list = confirmList(message);
  if (!list) {
    // The view keeps its earlier names under the cover, and covered_ remembers that a later list
    // has to remove it.
    if (host) KPCoverView::showCoverViewWithText(*host->view(), localized("TEXT_SIGN_NOPARENT"), {0, 0, 0, 0});
    covered_ = true;
    return;
  }
  // A list that arrives after an empty one takes the cover away.
  if (covered_ && host) KPCoverView::hideCoverView(*host->view());
  covered_ = false;
  Json incomplete = Json::array(), complete = Json::array();
  for (const auto& record : *list) {
    const auto status = foundation::json::int64Value(record, "message_confirm_status").value_or(0);
    const Json entry{{"name", record.is_object() && record.contains("student_name") ? record["student_name"] : Json()}};
    // A record without a status counts as 0, not signed. One with a negative status joins neither
    // grid but still counts below: statuses 0, 2 and -1 give one name in each grid and a count of
    // 3.
    if (status == 0) incomplete.push_back(entry);
    else if (status > 0) complete.push_back(entry);
  }
  members->setCompletionData(Json{{KLTMemberIncompleteKey, incomplete},
                                  {KLTMemberCompleteKey, complete},
                                  {KLTMemberCountKey, static_cast<std::int64_t>(list->size())}});
}

void KLTSignMemberModel::setViewHeight(double height) {
  // Stored before the handler runs, so that the handler can already read it through viewHeight.
  viewHeight_ = height;
  if (onViewHeightHandler_) onViewHeightHandler_(height);
}

// Stops following the message; work already queued for the main queue still runs if the model
// lives.
void KLTSignMemberModel::viewDealloc() { lifetime_.end(); }

// ---- full-page view model -----------------------------------------------------------------------------------------

std::shared_ptr<KLTProcessView> KLT100PercentViewModel::processView() const {
  return std::dynamic_pointer_cast<KLTProcessView>(view());
}

void KLT100PercentViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  auto page = std::make_shared<KLTProcessView>();
  page->setBackgroundColor(views::Color::clear());
  page->setProcessColor(kSignedBlue);
  // Lets touches through to the screen below until showPercent finds the share complete.
  page->setUserInteractionEnabled(false);
  setView(page);
  if (auto message = KLTSignProgress::messageOf(*this))
    lifetime_ += message->didChangeConfirmStudents().subscribe(
        onMain<KLT100PercentViewModel>(shared_from_this(), [](KLT100PercentViewModel& self) { self.showPercent(); }));
}

void KLT100PercentViewModel::showPercent() {
  auto message = KLTSignProgress::messageOf(*this);
  auto page = processView();
  if (!message || !page) return;
  const float p = KLTMessageCellUtil::messageConfirmPercent(message);
  // Written as a negated comparison so that not-a-number, the share when every record has expired,
  // also returns: 9 of 10 returns, 10 of 10 goes on.
  if (!(p >= 1)) return;
  page->setUserInteractionEnabled(true);
  page->setPercent(p);
  page->setNeedsDisplay();
}

void KLT100PercentViewModel::viewDealloc() { lifetime_.end(); }
