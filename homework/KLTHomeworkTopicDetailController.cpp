/*
 * Shows one homework topic as a web page and lets the viewer step forward through a list of
 * topics. The controller copies its inputs into a view model, which builds the views, wires them
 * and loads the current topic: title and marks first, then the page's address from the service,
 * then the page itself. The web view's start, finish and fail signals drive the loading cover and
 * the error page. The model's `topics` and `index` decide what everything refers to. In homework
 * mode a teacher gets a banner and a feedback button, other viewers the report and notebook
 * buttons.
 */
#include "homework/KLTHomeworkTopicDetailController.h"

#include "api/ErrorMessages.h"
#include "api/KLTHomeworkService.h"
#include "frame/ScreenRoutes.h"
#include "homework/KLTHomeworkOperationViewModel.h"
#include "homework/KLTHomeworkViewerRows.h"
#include "homework/KLTTopicNotUserController.h"
#include "platform/device/Analytics.h"
#include "platform/di/Container.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/NavigationController.h"
#include "store/KLTAppConfig.h"
#include "store/KLTMe.h"
#include "store/KLTTopic.h"
#include "ui/KLTColor.h"
#include "ui/KLTLoadFailedView.h"
#include "ui/KLTWhiteAlert.h"
#include "ui/KPButton.h"
#include "ui/KPCoverView.h"
#include "ui/KPPromptUtil.h"

using foundation::Json;
namespace json = foundation::json;
using KLTHomeworkText::localized;
using KLTHomeworkText::recordText;
using views::Rect;

namespace {

constexpr double kButtonSize = 44;
constexpr double kScreenEdge = 14;

// The number of entries of the record's "not_user" list (0 when it is missing, null or no list).
std::size_t notUserCount(const views::DataRecord& record) {
  auto v = record.valueForKeyPath("not_user");
  return v && v->is_array() ? v->size() : 0;
}

// A record that wraps a shared topic object leaves the answer to KLTTopic. A plain JSON record is
// searched here for the student's id in "not_user"; a missing id, a missing list or a value that
// is no list all count as not reported.
bool problemStatus(const views::DataRecord& record, const std::optional<std::string>& studentId) {
  if (auto topic = record.object<KLTTopicRecord>()) return KLTTopic::problem_status(*topic, studentId);
  if (!studentId || studentId->empty()) return false;
  auto v = record.valueForKeyPath("not_user");
  if (!v || !v->is_array()) return false;
  for (const auto& id : *v)
    if (json::textValue(id) == *studentId) return true;
  return false;
}

// For a plain JSON record the topic counts as filed only when "review_book" is an object with at
// least one field; missing, null and {} all mean it is in no notebook.
bool reviewStatus(const views::DataRecord& record) {
  if (auto topic = record.object<KLTTopicRecord>()) return KLTTopic::review_status(*topic);
  auto v = record.valueForKeyPath("review_book");
  return v && v->is_object() && !v->empty();
}

std::shared_ptr<views::Button> roundButton(const std::string& image) {
  auto b = std::make_shared<views::Button>();
  b->setImage(views::Image::named(image));
  KPButton::setFitImageSize(*b);
  return b;
}

}  // namespace

// The last value of the topic page's address request; its error goes to `failed`, or is a toast without one.
static void withTopicURL(rx::Lifetime& lifetime, const rx::Signal<Json>& request, std::function<void(std::string)> use,
                         std::function<void(const foundation::Error&)> failed = nullptr) {
  // Both the value and the completion callback need this slot, and they outlive this function, so
  // it is shared. Each reply overwrites the one before, and only completion reads it: if two
  // replies arrive, `use` runs once, with the second.
  auto last = std::make_shared<std::optional<Json>>();
  lifetime += request.subscribe([last](const Json& reply) { *last = reply; },
                                [failed](const foundation::Error& error) {
                                  if (failed) return failed(error);
                                  KPPromptUtil::prompt()->showToast(KPAddition::errorMessage(error).value_or(""));
                                },
                                [last, use] {
                                  // Completing without a reply, or with a reply that has no "url"
                                  // text, ends quietly: neither `use` nor `failed` runs.
                                  if (!*last) return;
                                  const std::string url =
                                      json::textValue(foundation::valueForKeyPath(**last, "url")).value_or("");
                                  if (!url.empty()) use(url);
                                });
}

// ---- web view ----

std::shared_ptr<KPWebView> KPWebView::make(const Rect& frame) {
  auto web = std::make_shared<KPWebView>(frame);
  // The view acts as its own delegate. This is done here and not in the constructor because a
  // shared pointer to the object exists only once make_shared has returned.
  web->setDelegate(web);
  return web;
}

// ---- loading cover ----

KLTTopicLoadingView::KLTTopicLoadingView() {
  setBackgroundColor(views::Color::white());
  ivLoading = std::make_shared<views::ImageView>(views::Image::named("homework_topic_loading"));
  labLoading = std::make_shared<views::Label>();
  labLoading->setFont(views::Font::system(13));
  labLoading->setTextColor(KLTColor::grayColor03());
  labLoading->setTextAlignment(views::TextAlignment::Center);
  labLoading->setText(localized("TEXT_NEXT_TOPIC_LOADING"));
  addSubview(ivLoading);
  addSubview(labLoading);
  setHidden(true);
}

void KLTTopicLoadingView::layoutSubviews() {
  const double w = bounds().width(), h = bounds().height();
  // The icon's centre sits 14 points above the middle, so that icon and text look centred
  // together. In a 320 × 480 area the icon is at x 138, y 204 and ends at y 248, and the text
  // starts at y 256.
  ivLoading->setFrame(Rect(w / 2 - 22, h / 2 - 14 - 22, 44, 44));
  labLoading->setFrame(Rect(0, ivLoading->frame().maxY() + 8, w, 18));
}

// Hiding sends the cover to the back of its siblings, so showing it must also raise it again;
// clearing the hidden flag alone would leave it under the web view.
void KLTTopicLoadingView::show() {
  setHidden(false);
  if (auto parent = superview()) parent->bringSubviewToFront(shared_from_this());
}

void KLTTopicLoadingView::hide() {
  setHidden(true);
  if (auto parent = superview()) parent->sendSubviewToBack(shared_from_this());
}

// ---- view model ----

void KLTHomeworkTopicDetailViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  // A service or user set before attaching is kept; the container only fills the gaps.
  if (!homeworkService) homeworkService = di::getBeanFromDIContainer<KLTHomeworkService>();
  if (!me) me = di::getBeanFromDIContainer<KLTMe>();
  // The order matters: `addObserver` uses the web view and buttons made by `initViews`, and the
  // signals must be connected before `loadingTopic` can start a page, or its first start signal
  // could be missed.
  initViews();
  addObserver();
  loadingTopic();
}

void KLTHomeworkTopicDetailViewModel::initViews() {
  auto root = controller()->view();
  vLoading = std::make_shared<KLTTopicLoadingView>();
  root->addSubview(vLoading);
  // Outside homework mode none of these buttons is made, and in homework mode only one of the two
  // sets is. The other pointers stay null, which is why `layout` and the show methods test them or
  // the mode first.
  if (mode == KLTTopicDetailModeHomework) {
    if (isTeacher()) {
      btnBanner = std::make_shared<views::Button>();
      KPButton::setNormalColor(*btnBanner, KLTColor::blueColor01(), KLTColor::blueColor02(), 0);
      btnBanner->setTitleColor(views::Color::white());
      btnBanner->setTitleColor(views::Color::white(), views::ControlState::Highlighted);
      btnBanner->setTitleFont(views::Font::system(12));
      root->addSubview(btnBanner);
      btnFeedback = roundButton("homework_topic_feedback");
      root->addSubview(btnFeedback);
    } else {
      btnReview = roundButton("homework_topic_review");
      btnReport = roundButton("homework_topic_report");
      root->addSubview(btnReview);
      root->addSubview(btnReport);
    }
  }
  web = KPWebView::make();
  web->setScalesPageToFit(true);
  root->addSubview(web);
  // The web view is added last and would cover the buttons and the banner, so it goes to the back.
  root->sendSubviewToBack(web);
  std::weak_ptr<KLTHomeworkTopicDetailViewModel> weak = weak_from_this();
  KLTHomeworkLayout::onLayout(*root, [weak](const Rect& bounds) {
    if (auto self = weak.lock()) self->layout(bounds);
  });
}

// Places everything from the bounds plus two stored values, `bannerHeight_` and
// `reviewRightInset_`. Code that changes either must call this again, as `showBanner` and
// `showReviewButton` do.
void KLTHomeworkTopicDetailViewModel::layout(const Rect& bounds) {
  const double w = bounds.width(), h = bounds.height();
  vLoading->setFrame(bounds);
  if (btnBanner) btnBanner->setFrame(Rect(0, 0, w, bannerHeight_));
  // The web view starts under the banner; the clamp keeps its height from going negative when the
  // bounds are smaller than the banner, for instance before the first real layout.
  web->setFrame(Rect(0, bannerHeight_, w, std::max(0.0, h - bannerHeight_)));
  const double buttonTop = h - kScreenEdge - kButtonSize;
  if (btnFeedback) btnFeedback->setFrame(Rect(w - kScreenEdge - kButtonSize, buttonTop, kButtonSize, kButtonSize));
  if (btnReview) {
    btnReview->setFrame(Rect(w - reviewRightInset_ - kButtonSize, buttonTop, kButtonSize, kButtonSize));
    // The report button hangs off the review button's left edge, so it follows whenever the inset
    // changes. `initViews` creates the two together, so testing one is enough.
    btnReport->setFrame(Rect(btnReview->frame().x() - 8 - kButtonSize, buttonTop, kButtonSize, kButtonSize));
  }
}

std::vector<std::shared_ptr<views::BarButtonItem>> KLTHomeworkTopicDetailViewModel::navigationRightCustomerItems() {
  if (mode == KLTTopicDetailModeSingle) return {};
  // The button is made on the first call and reused after that, so its enabled state and its
  // target last when the bar asks for its items again.
  if (!btnNext) {
    btnNext = std::make_shared<views::Button>(Rect(0, 0, 70, 44));
    btnNext->setTitle(localized("TEXT_NEXT_TOPIC"));
    btnNext->setTitleFont(views::Font::system(14));
    btnNext->setTitleColor(KLTColor::blueColor01());
    btnNext->setTitleColor(KLTColor::grayColor02(), views::ControlState::Disabled);
    std::weak_ptr<KLTHomeworkTopicDetailViewModel> weak = weak_from_this();
    btnNext->addTarget(
        [weak] {
          if (auto self = weak.lock()) self->gotoNext();
        },
        views::ControlEvent::TouchUpInside);
    // Written as `index + 1` because `topics.size() - 1` would wrap round to a huge number for an
    // empty list. With three topics the button is off from index 2 on.
    if (topics.empty() || index + 1 >= topics.size()) btnNext->setEnabled(false);
  }
  return {views::BarButtonItem::fixedSpace(-19), views::BarButtonItem::withView(btnNext)};
}

// Past the end of the list this gives an empty record instead of failing, so the buttons and marks
// can ask at any time.
views::DataRecord KLTHomeworkTopicDetailViewModel::currentTopic() const {
  return index < topics.size() ? topics[index] : views::DataRecord();
}

std::optional<std::string> KLTHomeworkTopicDetailViewModel::userId() const {
  if (!me) return std::nullopt;
  return json::textValue(foundation::valueForKeyPath(*me, "userInfo.oid"));
}

void KLTHomeworkTopicDetailViewModel::addObserver() {
  std::weak_ptr<KLTHomeworkTopicDetailViewModel> weak = weak_from_this();
  lifetime_ += web->didStartLoadSignal().subscribe([weak](const rx::Unit&) {
    if (auto self = weak.lock()) self->onTopicStartLoading();
  });
  lifetime_ += web->didFinishLoadSignal().subscribe([weak](const rx::Unit&) {
    if (auto self = weak.lock()) self->onTopicSuccessLoading();
  });
  lifetime_ += web->didFailLoadSignal().subscribe([weak](const foundation::Error& error) {
    if (auto self = weak.lock()) self->onTopicFailLoading(error);
  });
  // The page signals above serve both modes; the buttons wired below exist only in homework mode.
  if (mode != KLTTopicDetailModeHomework) return;
  // Turns a method that takes a topic into a tap action without arguments. The topic is looked up
  // when the tap comes, so one wiring stays right after `gotoNext` moves the index.
  auto on = [weak](void (KLTHomeworkTopicDetailViewModel::*action)(const views::DataRecord&)) {
    return [weak, action] {
      if (auto self = weak.lock()) ((*self).*action)(self->currentTopic());
    };
  };
  if (isTeacher()) {
    btnFeedback->addTarget(on(&KLTHomeworkTopicDetailViewModel::gotoFeedback), views::ControlEvent::TouchUpInside);
    btnBanner->addTarget(on(&KLTHomeworkTopicDetailViewModel::gotoTopicNotUser), views::ControlEvent::TouchUpInside);
  } else if (userType == KLTUserTypeParent) {
    btnReport->addTarget(on(&KLTHomeworkTopicDetailViewModel::showReportAlert), views::ControlEvent::TouchUpInside);
    btnReview->addTarget(on(&KLTHomeworkTopicDetailViewModel::showReviewAlert), views::ControlEvent::TouchUpInside);
  }
}

std::string KLTHomeworkTopicDetailViewModel::backTitleOf(const std::string& title) {
  // A one-unit "…" keeps the cut title within the bar's limit, so the bar never cuts it a second time.
  return KLTHomeworkText::cut(title, kTitleLimit, "…");
}

// Runs for the first topic and after each step forward. Everything known from the record (next
// button, back title, banner or marks) is refreshed before the page is requested, so the frame
// already matches the new topic while its page loads.
void KLTHomeworkTopicDetailViewModel::loadingTopic() {
  if (index >= topics.size()) return;
  const auto topic = topics[index];
  if (btnNext && index + 1 >= topics.size()) btnNext->setEnabled(false);
  if (auto c = std::dynamic_pointer_cast<KLTBaseViewController>(controller())) {
    const auto title = json::textValue(topic.valueForKeyPath("title"));
    c->setBackTitle(title ? std::optional<std::string>(backTitleOf(*title)) : std::nullopt);
  }
  if (mode == KLTTopicDetailModeHomework) {
    if (isTeacher()) {
      showBanner();
      showFeedbackButton();
    } else {
      showReportButton();
      showReviewButton();
    }
  }
  requestPage();
}

// Kept apart from `loadingTopic` so that a retry repeats only the address request and leaves title
// and buttons alone. The index is read again on each call, so a retry asks for the topic current
// at that time.
void KLTHomeworkTopicDetailViewModel::requestPage() {
  if (index >= topics.size()) return;
  std::weak_ptr<KLTHomeworkTopicDetailViewModel> weak = weak_from_this();
  withTopicURL(
      lifetime_, homeworkService->get_topic(recordText(topics[index], "pid"), userId(), userType),
      [weak](const std::string& url) {
        auto self = weak.lock();
        if (!self) return;
        KLTLoadFailed::hide(*self->web, self->failedView_);
        self->loadHtml5(url);
      },
      [weak](const foundation::Error& error) {
        auto self = weak.lock();
        if (!self) return;
        // The reply's own message comes first; without one the text is derived from the transport
        // error code.
        const auto reason = KPAddition::errorMessage(error).value_or(KPAddition::transportErrorText(error.code));
        KLTLoadFailed::show(*self->web, self->failedView_, reason, [weak] {
          if (auto again = weak.lock()) again->requestPage();
        });
        // The address comes with the configuration: its arrival asks again.
        if (auto config = di::getBeanFromDIContainer<KLTAppConfig>()) {
          // Only the first arrival counts, and only if the failure is still on show: when the
          // user's own retry has already brought the page up, it is not loaded again.
          self->lifetime_ += config->didLoadConfig01().take(1).subscribe([weak](const std::shared_ptr<KLTAppConfig>&) {
            auto again = weak.lock();
            if (again && again->showsFailed()) again->requestPage();
          });
        }
      });
}

bool KLTHomeworkTopicDetailViewModel::showsFailed() const { return web && KLTLoadFailed::shows(*web, failedView_); }

void KLTHomeworkTopicDetailViewModel::loadHtml5(const std::string& url) { web->loadRequest(url); }

void KLTHomeworkTopicDetailViewModel::gotoNext() {
  // The bound is checked here as well as through the button's state, since `btnNext` is disabled
  // separately and a step past the end would leave `index` without a topic.
  if (index + 1 >= topics.size()) return;
  if (isTeacher()) device::Analytics::shared().event("Tlookuptitle-next");
  ++index;
  loadingTopic();
}

void KLTHomeworkTopicDetailViewModel::viewWillAppear(bool) {
  // `btnNext` is null until the bar has asked for its items, and stays null in single mode.
  if (btnNext && (topics.size() <= 1 || index + 1 >= topics.size())) btnNext->setEnabled(false);
  // Back from the filing flow or another screen: the buttons follow the record's marks as they are now.
  if (mode == KLTTopicDetailModeHomework && !isTeacher()) {
    showReportButton();
    showReviewButton();
  }
}

// The banner is shown by height, not by a hidden flag: with an empty "not_user" list the height is
// 0 and the web view takes the whole area. The new height shows only through the `layout` call at
// the end.
void KLTHomeworkTopicDetailViewModel::showBanner() {
  const std::size_t n = notUserCount(currentTopic());
  if (n > 0) {
    btnBanner->setTitle(foundation::str::format(localized("TEXT_TOPIC_NOTUSER_BANNER"), {static_cast<std::int64_t>(n)}));
    bannerHeight_ = kBannerHeight;
  } else {
    bannerHeight_ = 0;
  }
  if (auto c = controller()) layout(c->view()->bounds());
}

void KLTHomeworkTopicDetailViewModel::showFeedbackButton() { btnFeedback->setHidden(false); }

void KLTHomeworkTopicDetailViewModel::showReportButton() {
  if (btnReport) btnReport->setHidden(problemStatus(currentTopic(), student_id));
}

void KLTHomeworkTopicDetailViewModel::showReviewButton() {
  if (!btnReview) return;
  const bool hidden = reviewStatus(currentTopic());
  btnReview->setHidden(hidden);
  // The button is 44 wide, so the inset of -38 moves it right by 52, its width plus the gap of 8,
  // and the report button takes its place. At a width of 320 the review button goes from x 262 to
  // 314 and the report button from 210 to 262.
  reviewRightInset_ = hidden ? -38 : kScreenEdge;
  if (auto c = controller()) layout(c->view()->bounds());
}

void KLTHomeworkTopicDetailViewModel::showReportAlert(const views::DataRecord& topic) {
  device::Analytics::shared().event("Plookuptitle-lablendone");
  // The tick box is offered only while the topic is in no notebook; otherwise `box` is null, which
  // the handler checks.
  auto [alert, box] = makeReportDialog(!reviewStatus(topic));
  std::weak_ptr<KLTHomeworkTopicDetailViewModel> weak = weak_from_this();
  // `topic` is captured by value, so the answer applies to the topic the dialog was opened for.
  // `box = box` makes a real copy, since C++17 does not let a lambda capture a structured binding
  // by name alone.
  alert->onSelectHandler = [weak, box = box, topic](std::int64_t buttonIndex) {
    auto self = weak.lock();
    if (!self) return;
    if (buttonIndex == 1) self->reportNot(topic);
    if (box && box->isSelect()) self->showReviewAlert(topic);
  };
  alert->show();
}

void KLTHomeworkTopicDetailViewModel::reportNot(const views::DataRecord& topic) {
  device::Analytics::shared().event("lableundone-sure");
  KPPromptUtil::prompt()->startProgress(std::string());
  std::weak_ptr<KLTHomeworkTopicDetailViewModel> weak = weak_from_this();
  const auto studentId = student_id;
  // Runs to its reply even once the screen has gone, so that the reply takes the progress indicator down.
  homeworkService->markProblem(homework_id, recordText(topic, "oid"), clazz_id, student_name, studentId)
      .take(1)
      .subscribe(
          [weak, topic, studentId](const Json&) {
            KPPromptUtil::prompt()->stopProgress();
            // The mark is set outside the check for a living screen, so the shared record is
            // updated even if the user has already left. It comes before `showReportButton`, which
            // reads the record to decide whether to hide the button.
            if (auto record = topic.object<KLTTopicRecord>()) KLTTopic::setCannot(*record, studentId, true);
            if (auto self = weak.lock()) self->showReportButton();
          },
          [](const foundation::Error& error) {
            KPPromptUtil::prompt()->showToast(KPAddition::errorMessage(error).value_or(""));
          });
}

void KLTHomeworkTopicDetailViewModel::showReviewAlert(const views::DataRecord& topic) {
  device::Analytics::shared().event("Plookuptitle-addreview");
  gotoAddReview(topic);
}

void KLTHomeworkTopicDetailViewModel::gotoAddReview(const views::DataRecord& topic) {
  auto c = controller();
  // Without a navigation controller there is nothing to push onto, so the tap does nothing.
  if (!c || !c->navigationController()) return;
  routes::AddToReviewNotebook flow;
  flow.studentId = student_id;
  flow.studentName = student_name;
  flow.bookName = book_name;
  flow.homeworkId = homework_id;
  flow.messageId = message_id;
  flow.classId = clazz_id;
  flow.subjectLabel = subject_label;
  flow.topicId = recordText(topic, "oid");
  flow.topicTitle = recordText(topic, "title");
  // The flow gets the shared record itself where there is one, so marks set on it there are seen
  // by `viewWillAppear` on the way back. For a plain JSON record there is no such object to pass.
  flow.topic = topic.object<KLTTopicRecord>();
  flow.from = c;
  c->navigationController()->pushViewController(routes::screen(flow), true);
}

void KLTHomeworkTopicDetailViewModel::gotoFeedback(const views::DataRecord& topic) {
  device::Analytics::shared().event("Tclcikquestion");
  std::weak_ptr<KLTHomeworkTopicDetailViewModel> weak = weak_from_this();
  // Asks for the address afresh and does not reuse the one loaded. No failure handler is passed,
  // so an error appears as a toast and the page on screen stays as it is.
  withTopicURL(lifetime_, homeworkService->get_topic(recordText(topic, "pid"), userId(), userType),
               [weak](std::string url) {
                 auto self = weak.lock();
                 auto c = self ? self->controller() : nullptr;
                 if (!c || !c->navigationController()) return;
                 // The page's address without its query (which carries the user's session).
                 if (auto q = url.find('?'); q != std::string::npos) url.resize(q);
                 const std::string content = foundation::str::format(localized("TEXT_FEEDBACK_CONTENT_TOPIC"), {url});
                 routes::FeedbackChat chat;
                 chat.from = routes::FeedbackChat::kFromHomeworkTopic;
                 chat.defaultContent = content;
                 chat.backgroundContent = content;
                 c->navigationController()->pushViewController(routes::screen(chat), true);
               });
}

void KLTHomeworkTopicDetailViewModel::gotoTopicNotUser(const views::DataRecord& topic) {
  auto c = controller();
  if (!c || !c->navigationController()) return;
  device::Analytics::shared().event("lookuptitle-undone");
  auto list = std::make_shared<KLTTopicNotUserController>();
  list->userType = userType;
  list->classId = clazz_id;
  list->homeworkId = homework_id;
  list->topicId = recordText(topic, "oid");
  list->topicTitle = recordText(topic, "title");
  c->navigationController()->pushViewController(list, true);
}

void KLTHomeworkTopicDetailViewModel::onTopicStartLoading() {
  // An error page left by an earlier attempt is removed as soon as a new load starts, before the
  // loading cover is raised.
  if (auto c = controller()) KPCoverView::hideCoverView(*c->view());
  vLoading->show();
}

void KLTHomeworkTopicDetailViewModel::onTopicSuccessLoading() { vLoading->hide(); }

void KLTHomeworkTopicDetailViewModel::onTopicFailLoading(const foundation::Error&) {
  // Reached when the web view fails to load an address it was given. Failing to get the address at
  // all is handled in `requestPage`, which offers a retry.
  if (auto c = controller()) KLTErrorPage::showErrorImage(*c->view(), std::nullopt, localized("TEXT_UNKNOW_ERROR"));
}

// ---- controller ----

KLTHomeworkTopicDetailController::~KLTHomeworkTopicDetailController() {
  // The manager exists only once the view has loaded, so a controller that was never shown has no
  // models to tell.
  if (modelManager_) modelManager_->doAllViewModelFunctions([](KLTViewModel& model) { model.viewDealloc(); });
}

void KLTHomeworkTopicDetailController::loadView() { setView(KLTHomeworkLayout::makeRootView()); }

void KLTHomeworkTopicDetailController::viewDidLoad() {
  setNavigationStyle(KLTNavigationStyleWhite);
  setUseLeftItem(KPLeftItemPop);
  // Sets the title of the starting topic before the base class sets up the screen; `loadingTopic`
  // sets it again from then on, at each step.
  if (index < topics.size()) {
    if (const auto title = json::textValue(topics[index].valueForKeyPath("title")))
      setBackTitle(KLTHomeworkTopicDetailViewModel::backTitleOf(*title));
  }
  KLTBaseViewController::viewDidLoad();
  view()->setBackgroundColor(views::Color::white());
  // Must come before the call below, which uses `modelManager_` without a check.
  registerViewModel();
  modelManager_->doAllViewModelFunctions([](KLTViewModel& model) { model.viewDidLoad(); });
}

void KLTHomeworkTopicDetailController::registerViewModel() {
  modelManager_ = std::make_shared<KLTViewModelManager>();
  topicViewModel = KLTViewModel::viewModel<KLTHomeworkTopicDetailViewModel>({});
  // All inputs are copied before the model is attached, because attaching at once builds the views
  // by `mode` and `userType` and requests the page of `index`. Later steps move only the model's
  // index; the controller's keeps its starting value.
  auto& m = *topicViewModel;
  m.topics = topics;
  m.index = index;
  m.userType = userType;
  m.mode = mode;
  m.student_id = student_id;
  m.student_name = student_name;
  m.homework_id = homework_id;
  m.clazz_id = clazz_id;
  m.message_id = message_id;
  m.book_name = book_name;
  m.subject_label = subject_label;
  m.topicData = topicData;
  topicViewModel->addToViewController(foundation::shared_this(this));
  modelManager_->registerViewModel(topicViewModel);
}

void KLTHomeworkTopicDetailController::viewWillAppear(bool animated) {
  KLTBaseViewController::viewWillAppear(animated);
  if (modelManager_)
    modelManager_->doAllViewModelFunctions([animated](KLTViewModel& model) { model.viewWillAppear(animated); });
}

std::vector<std::shared_ptr<views::BarButtonItem>> KLTHomeworkTopicDetailController::navigationRightCustomerItems() {
  // Until `registerViewModel` has run there is no model, and the bar simply gets no items.
  return topicViewModel ? topicViewModel->navigationRightCustomerItems() : std::vector<std::shared_ptr<views::BarButtonItem>>{};
}
