/*
 * Shows a class message's report as a web page and turns links on it into app screens. Attaching
 * builds the web view and asks the message service for the report's address, which is kept in
 * reportAddress_ and loaded; a failure shows a view that offers another try. Page requests pass
 * through shouldStartLoad, which lets them load, opens them outside the app or hands a klt link to
 * functionByWebURL. An empty reportAddress_ means that no address has come yet, and both the retry
 * and the configuration observer go by it.
 */
#include "status/KLTConfirmReport.h"

#include "status/KLTConfirmDetail.h"
#include "ui/KLTLayoutView.h"
#include "api/ApiHooks.h"
#include "api/ErrorMessages.h"
#include "api/KLTMessageService.h"
#include "api/ServiceURLManager.h"
#include "cards/KLTMessageCellUtil.h"
#include "frame/ScreenRoutes.h"
#include "platform/device/URLOpener.h"
#include "platform/di/Container.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Window.h"
#include "status/KLTMessageViewerController.h"
#include "store/KLTAppConfig.h"
#include "ui/KLTLayoutView.h"
#include "ui/KLTLoadFailedView.h"

using foundation::Json;

// ---- view model ---------------------------------------------------------------------------------------------------

KLTMessageEntityPtr KLTConfireReportViewModel::message() const { return KLTConfirmDetail::messageOf(*this); }

void KLTConfireReportViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  // The views must exist before initData is called, since success and failure alike work on the
  // web view.
  initViews();
  auto weak = foundation::weak_this(this);
  // A report asked for before the configuration came has no address: it is asked for again once the configuration
  // is in.
  if (auto config = di::getBeanFromDIContainer<KLTAppConfig>()) {
    lifetime_ += config->didLoadConfig01().subscribe([weak](const std::shared_ptr<KLTAppConfig>&) {
      auto self = weak.lock();
      if (self && self->reportAddress_.empty()) self->initData();
    });
  }
  initData();
}

void KLTConfireReportViewModel::initViews() {
  auto root = controller()->view();
  webView = std::make_shared<views::WebView>(root->bounds());
  webView->setScalesPageToFit(true);
  webView->setDelegate(foundation::shared_this(this));
  root->addSubview(webView);
  indicator = std::make_shared<views::ActivityIndicator>(views::ActivityIndicatorStyle::Gray);
  root->addSubview(indicator);
  if (auto layoutRoot = std::dynamic_pointer_cast<KLTLayoutView>(root)) {
    layoutRoot->layout.edges(webView);
    layoutRoot->layout.center(indicator, {}, webView);
    layoutRoot->layout.size(indicator, {30, 30});
  }
}

// Asks for the report's address, not the page itself. Without a message nothing is requested, and
// a reply whose url is missing or empty counts as a failure.
void KLTConfireReportViewModel::initData() {
  auto entity = message();
  if (!entity) return;
  auto service = di::getBeanFromDIContainer<KLTMessageService>();
  auto weak = foundation::weak_this(this);
  lifetime_ += service->get_message_report(entity->oid()).take(1).subscribe(
      [weak](const Json& reply) {
        auto self = weak.lock();
        if (!self) return;
        const auto url = foundation::json::textValue(reply, "url");
        if (!url || url->empty()) return self->loadFailed(KPAddition::badReplyError().description);
        self->showHtmlString(*url);
      },
      [weak](const foundation::Error& error) {
        if (auto self = weak.lock())
          self->loadFailed(KPAddition::errorMessage(error).value_or(KPAddition::transportErrorText(error.code)));
      });
}

// Stops the indicator and covers the web view with the reason. The retry depends on how far things
// got: a known address is loaded again, otherwise the address is requested anew.
void KLTConfireReportViewModel::loadFailed(const std::string& reason) {
  indicator->stopAnimating();
  auto weak = foundation::weak_this(this);
  KLTLoadFailed::show(*webView, failedView_, reason, [weak] {
    auto self = weak.lock();
    if (!self) return;
    if (!self->reportAddress_.empty()) return self->showHtmlString(self->reportAddress_);
    // Without the configuration the address cannot be made: it is asked for now, not at its own next try, and
    // its arrival asks for the report.
    if (auto config = di::getBeanFromDIContainer<KLTAppConfig>(); config && !api::currentWebBase())
      config->loadConfig01();
    self->initData();
  });
}

bool KLTConfireReportViewModel::showsFailed() const { return webView && KLTLoadFailed::shows(*webView, failedView_); }

void KLTConfireReportViewModel::showHtmlString(const std::string& address) {
  KLTLoadFailed::hide(*webView, failedView_);
  // Stored before the load starts, because shouldStartLoad compares the shown page's host with it.
  reportAddress_ = address;
  webView->loadRequest(address);
}

// True lets the web view load the request, false stops it there. A klt link is a command and is
// never loaded, whether or not it is carried out.
bool KLTConfireReportViewModel::shouldStartLoad(views::WebView& view, const views::WebRequest& request,
                                                views::WebNavigationType) {
  if (request.scheme != "klt") {
    // This view carries the user's session: it shows only the school's own pages. A link elsewhere opens outside
    // the app.
    if (ServiceURLManager::isSchoolAddress(request.url)) return true;
    device::URLOpener::shared().openURL(request.url);
    return false;
  }
  // The report page carries the session in its address: only a page of the report's own host may drive the app.
  const auto shown = views::WebRequest::fromURL(view.url());
  const auto report = views::WebRequest::fromURL(reportAddress_);
  // An empty host on the shown page is refused explicitly; otherwise it would equal the empty host
  // of an address that has none.
  if (!reportAddress_.empty() && !shown.host.empty() && shown.host == report.host) functionByWebURL(request);
  return false;
}

void KLTConfireReportViewModel::didStartLoad(views::WebView&) { indicator->startAnimating(); }
void KLTConfireReportViewModel::didFinishLoad(views::WebView&) {
  indicator->stopAnimating();
  // Stays set from the first finished load on, which makes didFailLoad treat later failures as
  // those of a link, not of the report.
  pageShown_ = true;
}

void KLTConfireReportViewModel::didFailLoad(views::WebView&, const foundation::Error& error) {
  indicator->stopAnimating();
  // Once the report showed, a link that fails leaves the page as it is. The page's failure is the exchange's:
  // the app's text for its kind, never the transport's own words.
  if (!pageShown_) loadFailed(KPAddition::transportErrorText(error.code));
}

// Splits the link's text at underscores, the first part being the command: "Homework_12" gives
// "Homework" and "12". The size checks here are what allow gotoHomeworkDetail to read parts[1] and
// gotoTopicProcess parts[1] to parts[3]. An unknown command or one with too few parts does
// nothing.
void KLTConfireReportViewModel::functionByWebURL(const views::WebRequest& request) {
  const auto parts = foundation::str::split(request.resourceSpecifier, "_");
  if (parts.empty()) return;
  const std::string& command = parts[0];
  if (command == "LookMessage") gotoMessageViewer(parts);
  else if (command == "ConfirmMessage") gotoMessageConfirmDetail(parts);
  else if (command == "Homework" && parts.size() >= 2) gotoHomeworkDetail(parts);
  else if (command == "Topic" && parts.size() >= 4) gotoTopicProcess(parts);
}

// Without a navigation controller the screen is dropped silently.
void KLTConfireReportViewModel::push(const std::shared_ptr<views::ViewController>& screen) {
  if (auto navigation = KLTConfirmDetail::navigationOf(controller())) navigation->pushViewController(screen, true);
}

void KLTConfireReportViewModel::gotoMessageViewer(const std::vector<std::string>&) {
  auto viewer = std::make_shared<KLTMessageViewerController>();
  viewer->messageObj = message();
  push(viewer);
}

// Opens a homework only if the id in the link belongs to one of this message's attachments. The
// viewer's id and book name are then taken from that attachment, not from the link.
void KLTConfireReportViewModel::gotoHomeworkDetail(const std::vector<std::string>& parts) {
  auto entity = message();
  if (!entity || !KLTMessageCellUtil::isValidate(entity)) return;
  const std::string& homeworkId = parts[1];
  std::optional<Json> found;
  for (const auto& attachment : KLTMessageCellUtil::messageHomeworks(entity)) {
    // An attachment that is no object or has no "data" yields no id and is passed over instead of
    // being indexed.
    const auto id = attachment.is_object() && attachment.contains("data")
                        ? foundation::json::textValue(attachment["data"], "homework_id")
                        : std::nullopt;
    if (id && *id == homeworkId) {
      found = attachment["data"];
      break;
    }
  }
  // A viewer without a homework id cannot load anything: a link to no homework of this message opens nothing.
  if (!found) return;
  // The child is held weakly and may be absent; the viewer then opens without a student name and
  // id.
  auto child = studentObj.lock();
  routes::HomeworkViewer viewer;
  viewer.clazzId = entity->clazz_id();
  viewer.studentName = child ? child->name() : std::nullopt;
  viewer.studentId = child ? child->oid() : std::nullopt;
  viewer.userType = userType;
  viewer.homeworkId = foundation::json::textValue(*found, "homework_id");
  viewer.bookName = foundation::json::textValue(*found, "book_name");
  viewer.messageId = entity->oid();
  push(routes::screen(viewer));
}

void KLTConfireReportViewModel::gotoTopicProcess(const std::vector<std::string>& parts) {
  auto entity = message();
  routes::TopicCannotDo topic;
  topic.topicId = parts[1];
  topic.homeworkId = parts[2];
  const auto decoded = foundation::str::percentDecode(parts[3]);
  // A title that cannot be decoded becomes empty, and the screen still opens, as it does without a
  // message, then with no class id.
  topic.topicTitle = decoded ? foundation::str::replaceAll(*decoded, "+", " ") : std::string();
  topic.classId = entity ? entity->clazz_id() : std::nullopt;
  topic.userType = userType;
  push(routes::screen(topic));
}
