/*
 * Fetches the activities for the current role, shows the first one as a web page, and provides a
 * card view for a single activity. A role change makes the manager fetch again, and the outcome is
 * held as a list, a count and the last failure. The view model does not subscribe to that state:
 * it reads it when its screen loads and again after a retry, then picks the page, the empty text
 * or the failed state. The card works apart from both: setActivityData fills and measures it, and
 * layoutSubviews places its parts from the stored heights.
 */
#include "home/KLTActivityManager.h"

#include <cmath>

#include "api/ErrorMessages.h"
#include "api/ServiceURLManager.h"
#include "home/KLTHomeShared.h"
#include "platform/di/Container.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/ImageDownloader.h"
#include "platform/views/Window.h"
#include "ui/KLTLoadFailedView.h"
#include "ui/KPButton.h"
#include "ui/KPCoverView.h"

// ---- KLTActivityManager

void KLTActivityManager::injectDependencies(di::Container& c) {
  BaseManager::injectDependencies(c);
  me = c.get<KLTMe>();
  activityService = c.get<KLTActivityService>();
}

void KLTActivityManager::awakeFromContainer() {
  BaseManager::awakeFromContainer();
  // Without a KLTMe there is no role to follow; getActvities then asks with KLTUserTypeNone.
  if (!me) return;
  // The subscription ends with the manager's lifetime.
  lifetime_ += me->didChangeRole().takeUntil(lifetime_).subscribe(
      [this](const foundation::Json& type) { roleDidChange(type); });
}

rx::Signal<foundation::Json> KLTActivityManager::getActvities() {
  // An empty signal brings neither reply nor error, so a reload then leaves the held state alone
  // and does not call its done.
  if (!activityService) return rx::Signal<foundation::Json>::empty();
  return activityService->get_activities(me ? me->currentUserType().value_or(KLTUserTypeNone) : KLTUserTypeNone);
}

void KLTActivityManager::roleDidChange(const foundation::Json&) {
  // The list needs a session: signed out (the role became none), nothing is asked, and a fetch still under way no
  // longer counts.
  if (!me || !me->sessionId()) {
    ++latestFetch_;
    return;
  }
  reload();
}

void KLTActivityManager::reload(std::function<void(const std::optional<std::string>& failure)> done) {
  // Only the reply to the latest fetch is kept: an older role's late reply would show its activities.
  const auto fetch = ++latestFetch_;
  std::weak_ptr<KLTActivityManager> weak = weak_from_this();
  // Shared end of both outcomes: take does the outcome's own work and returns the failure text, or
  // none for success. The result is stored before done runs, so done finds the manager up to date.
  // The weak pointer keeps a pending fetch from prolonging the manager's life.
  auto answer = [weak, fetch, done](const std::function<std::optional<std::string>(KLTActivityManager&)>& take) {
    auto self = weak.lock();
    // If fetch 3 is under way when a role change starts fetch 4, reply 3 finds latestFetch_ at 4
    // and is dropped, and its done is not called.
    if (!self || fetch != self->latestFetch_) return;
    self->lastFailure_ = take(*self);
    if (done) done(self->lastFailure_);
  };
  lifetime_ += getActvities().deliverOnMain().takeUntil(lifetime_).subscribe(
      [answer](const foundation::Json& reply) {
        // Capturing the reply by reference works because answer runs the function before
        // returning; it is not stored.
        answer([&reply](KLTActivityManager& self) -> std::optional<std::string> {
          if (self.receive(reply)) return std::nullopt;
          return KPAddition::badReplyError().description;
        });
      },
      [answer](const foundation::Error& error) {
        answer([&error](KLTActivityManager&) -> std::optional<std::string> {
          // An error without a message still counts as a failure: the empty text is a set value,
          // unlike the none that means success.
          return KPAddition::errorMessage(error).value_or("");
        });
      });
}

bool KLTActivityManager::receive(const foundation::Json& reply) {
  const auto list = foundation::json::objectsAt(reply, "activities");
  // A malformed list leaves the previous activities and count in place, so a screen opened after
  // this failure can still show them.
  if (list.wrong()) return false;
  // A reply without the list says there is no activity: the list becomes nothing and the count 0.
  activities_.set(list.ok() ? list.value() : foundation::Json());
  // Counts the whole list, with no record of what was read: three activities give 3.
  unreadCount_.set(static_cast<std::int32_t>(list.value().size()));
  return true;
}

// ---- KLTActivityViewModel

void KLTActivityViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  // The base stores the controller weakly, and every later controller() call relies on it. With a
  // null controller no web view or spinner is made.
  KLTViewModel::addToViewController(controller);
  if (!controller) return;
  webView_ = std::make_shared<views::WebView>();
  // Needs the model to be owned by a shared_ptr already, as KLTViewModel::viewModel makes it; so
  // this cannot move into a constructor.
  webView_->setDelegate(shared_from_this());
  KLTHome::addFilling(*controller->view(), webView_);
  setView(webView_);
  indicator_ = std::make_shared<views::ActivityIndicator>(views::ActivityIndicatorStyle::Gray);
  indicator_->setHidesWhenStopped(true);
  indicator_->setFrame({0, 0, 20, 20});
  webView_->addSubview(indicator_);
}

void KLTActivityViewModel::showEmpty() {
  auto controller = this->controller();
  if (!controller) return;
  KPCoverView::showCoverViewWithText(*controller->view(),
                                     foundation::Bundle::main().localizedString("TEXT_ACTIVITY_NOACTIVITY"),
                                     {32, 0, 0, 0});
}

void KLTActivityViewModel::viewDidLoad() {
  auto manager = di::getBeanFromDIContainer<KLTActivityManager>();
  // A held list shows even when the latest fetch failed; the failure is told only where there is nothing to show.
  const bool held = manager && !manager->activities().empty();
  // A failure with two held activities shows the first of them; a failure with none shows the
  // reason; no failure and no activities ends in the empty text.
  if (manager && manager->lastFailure() && !held) return showFailed(*manager->lastFailure());
  showActivities();
}

void KLTActivityViewModel::showActivities() {
  auto manager = di::getBeanFromDIContainer<KLTActivityManager>();
  const auto list = manager ? manager->activities() : foundation::Json();
  if (!list.is_array() || list.empty()) {
    showEmpty();
    return;
  }
  const auto& first = list[0];
  // The first entry alone decides: if it has no url, the empty text shows even when a later entry
  // has one.
  const auto url = foundation::json::textValue(first, "url");
  if (url && !url->empty()) loadUrl(*url);
  else showEmpty();
}

void KLTActivityViewModel::showFailed(const std::string& reason) {
  auto controller = this->controller();
  if (!controller) return;
  std::weak_ptr<KLTActivityViewModel> weak = weak_from_this();
  // The model holds failedView_, so the button's action takes the model weakly; a strong capture
  // could keep both alive after the screen is gone.
  KLTLoadFailed::show(*controller->view(), failedView_, reason, [weak] {
    auto manager = di::getBeanFromDIContainer<KLTActivityManager>();
    if (!manager) return;
    manager->reload([weak](const std::optional<std::string>& failure) {
      auto self = weak.lock();
      // The screen may have closed during the fetch; nothing is drawn then, but the manager has
      // already kept the result for the next opening.
      auto controller = self ? self->controller() : nullptr;
      if (!controller) return;
      // Another failure shows the state again with the new reason and a new retry action.
      if (failure) return self->showFailed(*failure);
      KLTLoadFailed::hide(*controller->view(), self->failedView_);
      self->showActivities();
    });
  });
}

bool KLTActivityViewModel::showsFailed() const {
  auto controller = this->controller();
  return controller && KLTLoadFailed::shows(*controller->view(), failedView_);
}

void KLTActivityViewModel::loadUrl(const std::string& url) {
  indicator_->startAnimating();
  requestCurrentURL(url);
}

// Appends the session as a query parameter, percent-encoded so that its characters cannot break
// the query. With session "a b", "page" becomes "page?sessionId=a%20b" and "page?id=3" becomes
// "page?id=3&sessionId=a%20b". Without a session the parameter stays, with an empty value.
std::string KLTActivityViewModel::pageAddress(const std::string& url, const std::optional<std::string>& sessionId) {
  const auto session = foundation::str::percentEncode(sessionId.value_or(""), foundation::str::allowed::unreserved());
  return url + (url.find('?') == std::string::npos ? "?" : "&") + "sessionId=" + session;
}

void KLTActivityViewModel::requestCurrentURL(const std::string& url) {
  indicator_->startAnimating();
  // The session goes only to the school's own servers: a page elsewhere is loaded as the server named it.
  if (!ServiceURLManager::isSchoolAddress(url)) {
    webView_->loadRequest(url);
    return;
  }
  auto me = di::getBeanFromDIContainer<KLTMe>();
  webView_->loadRequest(pageAddress(url, me ? me->sessionId() : std::nullopt));
}

// Success and failure both end the spinner, which also hides because of setHidesWhenStopped.
void KLTActivityViewModel::didFinishLoad(views::WebView&) { indicator_->stopAnimating(); }

void KLTActivityViewModel::didFailLoad(views::WebView&, const foundation::Error&) { indicator_->stopAnimating(); }

// ---- KLTActivityView

KLTActivityView::KLTActivityView() {
  setBackgroundColor(views::Color::white());
  scroll = std::make_shared<views::ScrollView>();
  vContent = std::make_shared<views::View>();
  ivActivity = std::make_shared<views::ImageView>();
  labTitle = std::make_shared<views::Label>();
  labTitle->setFont(views::Font::system(16));
  labTitle->setNumberOfLines(0);
  labContent = std::make_shared<KPLabel>();
  labContent->setFont(views::Font::system(13));
  labContent->setNumberOfLines(0);
  spVer = std::make_shared<KPSeperatorView>();
  btnClose = std::make_shared<views::Button>();
  btnClose->setTitle("关闭");
  btnJoin = std::make_shared<views::Button>();
  btnJoin->setTitle("参加");
  for (const auto& b : {btnClose, btnJoin}) b->setTitleColor(views::Color::rgb(47, 171, 247));
  addSubview(scroll);
  scroll->addSubview(vContent);
  for (const auto& v : std::initializer_list<std::shared_ptr<views::View>>{ivActivity, labTitle, labContent})
    vContent->addSubview(v);
  // These go on the card rather than in the scroll view, so the buttons stay in place while a long
  // text scrolls.
  for (const auto& v : std::initializer_list<std::shared_ptr<views::View>>{spVer, btnClose, btnJoin}) addSubview(v);
  auto* self = this;  // the buttons live inside the card
  btnClose->addTarget([self] { self->onCloseClick(); }, views::ControlEvent::TouchUpInside);
  btnJoin->addTarget([self] { self->onJoinClick(); }, views::ControlEvent::TouchUpInside);
  // Must come last: it styles the buttons and separator created above.
  awakeFromNib();
}

void KLTActivityView::awakeFromNib() {
  for (const auto& b : {btnClose, btnJoin}) {
    KPButton::setBackgroundColor(*b, views::Color::white(), views::ControlState::Normal);
    KPButton::setBackgroundColor(*b, views::Color::rgb(249, 248, 247), views::ControlState::Highlighted);
  }
  spVer->setSpWidth(1);
  auto f = spVer->frame();
  // One device pixel wide: 0.5 points at scale 2. layoutSubviews uses the same width.
  spVer->setFrame({f.origin.x, f.origin.y, 1 / views::Screen::main().scale(), f.size.height});
}

void KLTActivityView::setActivityData(const foundation::Json& activity) {
  activityData_ = activity;
  auto text = [&](const char* key) { return foundation::json::textValue(activity, key).value_or(""); };
  // Decoded at the size of its box (the card's width less its margins, 204 points high), not the file's.
  const auto screen = views::Screen::main().size();
  views::ImageLoadOptions options;
  // On a screen 375 points wide the box is 319 by 204 points; the scale turns that into pixels.
  options.decodeSize = views::DecodeSize::fill({screen.width - 56, 204}, views::Screen::main().scale());
  views::setImageURL(ivActivity, text("img"), options);
  labTitle->setText(text("title"));
  labContent->setText(text("content"));
  // Measures the texts, so it has to follow both setText calls.
  resizeSelf();
}

// Keeps the card's current width, rounded up, and sets its height from the texts. They are
// measured at the screen width less 56 but laid out at the card's width less 28; the two agree
// when the card is layoutWidth wide, for example 347 on a 375-point screen, with 319 for the text.
void KLTActivityView::resizeSelf() {
  const auto screen = views::Screen::main().size();
  const double width = screen.width - 56;
  // The minimum equals the font size, so an empty title still takes up a line; the added point is
  // slack for the measured height.
  layoutTitleHeight = std::max(16.0, labTitle->sizeThatFits({width, 1e6}).height + 1);
  layoutContentHeight = std::max(13.0, labContent->sizeThatFits({width, 1e6}).height + 1);
  // The 24 is the top margin of 14 plus the gap of 10 between title and content, and 44 is the
  // button row, so these numbers must change together with layoutSubviews. A title of 20 and
  // content of 40 give 346 in total and a layoutHeight of 302, exactly where the content ends.
  const double total = layoutTitleHeight + 204 + 14 + layoutContentHeight + 24 + 44;
  layoutWidth = screen.width - 28;
  layoutHeight = total - 44;
  auto f = frame();
  const double cardWidth = std::ceil(f.size.width);
  vContent->setFrame({0, 0, cardWidth, layoutHeight});
  // A tall card stops 28 points short of the screen: at a screen height of 568 it is 540 high,
  // leaving 496 for the scroll view, and the rest is reached by scrolling.
  setFrame({f.origin.x, f.origin.y, cardWidth, total > screen.height - 28 ? screen.height - 28 : total});
  setNeedsLayout();
}

// Relies on the heights stored by resizeSelf and takes the widths from the current bounds.
void KLTActivityView::layoutSubviews() {
  const auto b = bounds();
  scroll->setFrame({0, 0, b.size.width, b.size.height - 44});
  scroll->setContentSize({b.size.width, layoutHeight});
  ivActivity->setFrame({14, 14, b.size.width - 28, 204});
  labTitle->setFrame({14, 14 + 204 + 14, b.size.width - 28, layoutTitleHeight});
  labContent->setFrame({14, 14 + 204 + 14 + layoutTitleHeight + 10, b.size.width - 28, layoutContentHeight});
  btnClose->setFrame({0, b.size.height - 44, b.size.width / 2, 44});
  btnJoin->setFrame({b.size.width / 2, b.size.height - 44, b.size.width / 2, 44});
  spVer->setFrame({b.size.width / 2, b.size.height - 44, 1 / views::Screen::main().scale(), 44});
}

// Hands the activity to the owner's handler, if set; the card does not remove itself.
void KLTActivityView::onCloseClick() {
  if (onCloseClickHandler) onCloseClickHandler(activityData_);
}

void KLTActivityView::onJoinClick() {
  if (onJoinClickHandler) onJoinClickHandler(activityData_);
}
