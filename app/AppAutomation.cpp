/*
 * Registers the commands through which an automation client drives and observes the running app.
 * The ones that act, lifecycle, openURL, push and network, check their JSON, call the device or
 * network layer and drain the dispatch queues before answering. The other two report: records
 * gathers the call recorders of the device facilities, and state looks at the window, the message
 * service, the clock and the user's session. A request that does not fit is refused by throwing
 * std::runtime_error, which no handler here catches.
 */
#include "app/AppAutomation.h"

#include <stdexcept>

#include "platform/device/Analytics.h"
#include "platform/device/Application.h"
#include "platform/device/AudioPlayer.h"
#include "platform/device/Camera.h"
#include "platform/device/Location.h"
#include "platform/device/MessageComposer.h"
#include "platform/device/PhotoLibrary.h"
#include "platform/device/PushClient.h"
#include "platform/device/ShareKit.h"
#include "platform/device/SystemSound.h"
#include "platform/device/URLOpener.h"
#include "platform/di/Container.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Clock.h"
#include "platform/net/Http.h"
#include "platform/net/Reachability.h"
#include "platform/views/AutomationServer.h"
#include "platform/views/ViewController.h"
#include "platform/views/Window.h"
#include "msgservice/MSManager.h"
#include "store/KLTMe.h"
#include "timeline/KLTMessageController.h"
#include "timeline/KLTMessageViewModel.h"

namespace {

using foundation::Json;

// Stops a command before it has acted: a missing key and a value of another type both throw, so
// {"url": 5} fails with "needs text url".
std::string requestText(const Json& request, const char* key) {
  auto it = request.find(key);
  if (it == request.end() || !it->is_string()) throw std::runtime_error(std::string("needs text ") + key);
  return it->get<std::string>();
}

const char* stateName(device::ApplicationState state) {
  switch (state) {
    case device::ApplicationState::NotRunning:
      return "notRunning";
    case device::ApplicationState::Inactive:
      return "inactive";
    case device::ApplicationState::Active:
      return "active";
    case device::ApplicationState::Background:
      return "background";
  }
  return "unknown";
}

Json calls(const device::Recorder& recorder) {
  Json list = Json::array();
  for (const auto& call : recorder.calls()) list.push_back({{"name", call.name}, {"args", call.args}});
  return list;
}

// The controller a person sees: presented controllers first, then each container's shown child.
std::shared_ptr<views::ViewController> visibleController(std::shared_ptr<views::ViewController> controller) {
  // Each pass goes one level down, so a container showing A, which in turn presents B, ends at B.
  // A controller that presents something has its own shown child covered, which is why the
  // presented one is asked for first. A null start comes back as null.
  while (controller) {
    if (auto presented = controller->presentedViewController()) {
      controller = presented;
    } else if (auto shown = controller->shownChildViewController()) {
      controller = shown;
    } else {
      break;
    }
  }
  return controller;
}

}  // namespace

void registerAppAutomation(views::AutomationServer& server, const std::shared_ptr<views::Window>& window) {
  server.registerCommand("lifecycle", [](const Json& request) {
    auto& application = device::Application::shared();
    const std::string event = requestText(request, "event");
    // Left unset because each branch assigns it and the last one throws.
    bool delivered;
    if (event == "background")
      delivered = application.enterBackground();
    else if (event == "foreground")
      delivered = application.enterForeground();
    else if (event == "terminate")
      delivered = application.terminate();
    else if (event == "resignActive")
      delivered = application.resignActive();
    else if (event == "becomeActive")
      delivered = application.becomeActive();
    else
      throw std::runtime_error("unknown life-cycle event: " + event);
    // Work the event queued runs before the state is read, so the answer describes the app after
    // the event has settled.
    dispatch::drain();
    return Json{{"delivered", delivered}, {"state", stateName(application.state())}};
  });

  server.registerCommand("openURL", [](const Json& request) {
    const std::string url = requestText(request, "url");
    // An absent source becomes an empty string, while one that is present but not text is refused.
    const std::string source = request.contains("source") ? requestText(request, "source") : std::string();
    const bool handled = device::Application::shared().openURL(url, source);
    dispatch::drain();
    return Json{{"handled", handled}};
  });

  server.registerCommand("push", [](const Json& request) {
    auto it = request.find("payload");
    if (it == request.end() || !it->is_object()) throw std::runtime_error("push needs a payload object");
    auto& application = device::Application::shared();
    // The overload with a completion is taken only when "fetch" is true; the completion passed is
    // an empty one.
    if (request.value("fetch", false))
      application.deliverRemoteNotification(*it, device::FetchCompletion{});
    else
      application.deliverRemoteNotification(*it);
    dispatch::drain();
    return Json::object();
  });

  server.registerCommand("network", [](const Json& request) {
    net::ReachabilityStatus status;
    // A boolean "reachable" wins over "status": {"reachable": true, "status": "none"} sets WiFi.
    // With "reachable" absent or not boolean, "status" must be text and one of the three names, or
    // the command throws before the reachability is changed.
    if (auto reachable = request.find("reachable"); reachable != request.end() && reachable->is_boolean()) {
      status = reachable->get<bool>() ? net::ReachabilityStatus::ReachableViaWiFi : net::ReachabilityStatus::NotReachable;
    } else {
      const std::string name = requestText(request, "status");
      if (name == "wifi")
        status = net::ReachabilityStatus::ReachableViaWiFi;
      else if (name == "wwan")
        status = net::ReachabilityStatus::ReachableViaCellular;
      else if (name == "none")
        status = net::ReachabilityStatus::NotReachable;
      else
        throw std::runtime_error("unknown network status: " + name);
    }
    net::Reachability::setNetworkStatus(status);
    dispatch::drain();
    return Json::object();
  });

  server.registerCommand("records", [](const Json&) {
    auto& application = device::Application::shared();
    Json analytics = Json::array();
    // Events go in as they are, so unlike the recorder lists they are not wrapped in name and
    // args.
    for (const auto& event : device::Analytics::shared().events()) analytics.push_back(event);
    Json records = {{"application", calls(application.recorder())},
                    {"urlOpener", calls(device::URLOpener::shared().recorder())},
                    {"systemSound", calls(device::SystemSound::recorder())},
                    {"audioPlayer", calls(device::AudioPlayer::recorder())},
                    {"pushClient", calls(device::PushClient::shared().recorder())},
                    {"shareKit", calls(device::ShareKit::shared().recorder())},
                    {"location", calls(device::LocationService::shared().recorder())},
                    {"camera", calls(device::Camera::shared().recorder())},
                    {"photoLibrary", calls(device::PhotoLibrary::shared().recorder())},
                    {"messageComposer", calls(device::MessageComposer::shared().recorder())},
                    {"analytics", std::move(analytics)},
                    {"badge", application.iconBadgeNumber()}};
    return Json{{"records", std::move(records)}};
  });

  // The handler outlives this call and holds the window weakly, so registering it does not keep
  // the window alive; once the window is gone, "topController" stays null.
  std::weak_ptr<views::Window> weakWindow = window;
  server.registerCommand("state", [weakWindow](const Json&) {
    // The fields that depend on a window or a user start at their empty values, and the blocks
    // below overwrite those they can find.
    Json answer = {{"topController", nullptr},
                   {"signedIn", false},
                   {"userType", nullptr},
                   {"sessionId", nullptr},
                   {"requestsInFlight", net::requestsInFlight()},
                   {"clockMs", foundation::Clock::nowMs()},
                   // The message service's socket: 0 opening, 1 open, 2 closing, 3 none. A flow that moves the
                   // clock on to a reconnection stops once it opens, since the opening takes real time.
                   {"messageService", KLTMSManager::shareInstance()->connectState()}};
    if (auto window = weakWindow.lock())
      if (auto top = visibleController(window->rootViewController())) {
        answer["topController"] = top->className();
        // A message list holds every stored message once no older window is left to read; until then the top a
        // flow scrolls to may be that of the rows read so far.
        if (auto messages = std::dynamic_pointer_cast<KLTMessageController>(top))
          if (auto model = messages->messageViewModel)
            answer["messageListHoldsAll"] = !model->windowStart() && !model->isLoadingOlderWindow();
      }
    // Asking for the bean needs a default container, so without one the answer keeps signedIn
    // false and both user fields null.
    if (di::hasDefaultContainer()) {
      auto me = di::getBeanFromDIContainer<KLTMe>();
      const auto session = me->sessionId();
      // An empty stored session counts as signed out, yet it is still reported: a session of ""
      // gives signedIn false and sessionId "".
      answer["signedIn"] = session.has_value() && !session->empty();
      if (session) answer["sessionId"] = *session;
      if (auto type = me->currentUserType()) answer["userType"] = *type;
    }
    return answer;
  });
}
