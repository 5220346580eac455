#pragma once
// The stage of the status screens: the message cards' stage (the app's own start-up, the fixture server, a signed-in
// user, the virtual clock) with a navigation stack whose root is a plain opener screen, the child 小明 ("s1") of
// class "c1", the report pages served under /web/ of the fixture server, and helpers to open the class message
// screen of one message, to push a screen and to script the message service.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "api/ApiHooks.h"
#include "frame/StringHelpers.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Strings.h"
#include "frame/AppData.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Storyboard.h"
#include "store/KLTClass.h"
#include "tests/timeline/CardsFixture.h"
#include "timeline/KLTMessageController.h"

namespace statustest {

using namespace cardstest;

// Every controller a navigation stack is about to show, in order (screens that leave again at once included).
struct ShownScreens : views::NavigationControllerDelegate {
  // Held until the test ends, so a screen that left is still there to look at.
  std::vector<std::shared_ptr<views::ViewController>> shown;
  void willShowViewController(views::NavigationController&, views::ViewController& c, bool) override {
    shown.push_back(c.shared_from_this());
  }
  template <class T>
  std::shared_ptr<T> last() const {
    for (auto it = shown.rbegin(); it != shown.rend(); ++it)
      if (auto found = std::dynamic_pointer_cast<T>(*it)) return found;
    return nullptr;
  }
};

class StatusTest : public CardsTest {
 protected:
  void SetUp() override {
    CardsTest::SetUp();
    resetHelpSettings();
    const std::string web = server.url("/web/");
    api::setWebBaseProvider([web] { return std::optional<std::string>(web); });
    clazz = KLTClassEntity::entityWithDictionary(Json{{"oid", "c1"}, {"clazz_name", "三年二班"}});
    child = KLTStudentEntity::entityWithDictionary(Json{{"oid", "s1"}, {"name", "小明"}});
    child->setClazzs({clazz});
    navigation = std::make_shared<views::NavigationController>(home);
    navigation->setDelegate(screens);
    screen->window->setRootViewController(navigation);
    server.route("GET", reportPath(), fixture::Reply::text(reportPage(), 200, "text/html; charset=utf-8"));
    screen->advance(0.3);
  }
  void TearDown() override {
    navigation->setViewControllers({home}, false);
    screen->advance(0.5);
    screens->shown.clear();
    api::setWebBaseProvider({});
    resetHelpSettings();
    CardsTest::TearDown();
    navigation.reset();
  }

  // The one-time helps' settings live as long as the process: each test starts from a fresh install's.
  static void resetHelpSettings() {
    KLTAppData::appData().setInConfirmTimes(0);
    KLTAppData::appData().setIsHideRemindHelp(false);
    KLTAppData::appData().saveSetting();
  }
  static std::string path(const std::string& key) { return pathOf(key, "KLTMessageService"); }
  // Answers a message operation (see namingMessages).
  void answerMessage(const std::string& key, const Json& reply, int status = 200) {
    server.route("*", path(key), namingMessages(reply, status));
  }
  // The server's copy of a class message (what "confirm_clazz_messages" answers), with `fields` laid over it.
  static Json serverMessage(const std::string& oid, const Json& fields = Json::object()) {
    Json m{{"oid", oid}, {"clazz_id", "c1"}, {"send_user_id", "t1"}, {"send_user_name", "林晓雯"},
           {"created_at", 1'767'225'000'000}, {"confirm_status", 1}, {"message_show_type", 10}};
    m.update(fields);
    return m;
  }
  static std::string reportPath() { return "/web" + pathOf("get_message_report", "KLTMessageService"); }
  virtual std::string reportPage() const { return "<html><body><p>确认报告</p></body></html>"; }

  // The class message screen of one message, on the stack above the opener.
  std::shared_ptr<KLTMessageController> openMessageScreen(const KLTMessageEntityPtr& message, bool withChild) {
    auto controller =
        views::Storyboard::named("ClassInfo").instantiate<KLTMessageController>("KLTMessageController");
    controller->setMessageEntity(message);
    if (withChild) controller->setStudentEntity(child);
    navigation->pushViewController(controller, false);
    screen->advance(0.5);
    settle();
    return controller;
  }
  template <class T>
  std::shared_ptr<T> push(std::shared_ptr<T> controller) {
    navigation->pushViewController(controller, true);
    screen->advance(0.5);
    return controller;
  }
  template <class T>
  std::shared_ptr<T> top() const {
    return std::dynamic_pointer_cast<T>(navigation->topViewController());
  }
  // Back to the opener with no screen above it kept anywhere (the shown screens' record lets go of them too).
  void leaveForHome() {
    navigation->setViewControllers({home}, false);
    screens->shown.clear();
    screen->advance(1);
  }
  // Taps a bar button item's custom view (or the button inside a container).
  bool tapView(const std::shared_ptr<views::View>& view) { return view && screen->driver->tap(view); }
  std::vector<std::shared_ptr<views::BarButtonItem>> rightItems(const views::ViewController& c) const {
    return const_cast<views::ViewController&>(c).navigationItem().rightBarButtonItems();
  }

  KLTClassEntityPtr clazz;
  KLTStudentEntityPtr child;
  std::shared_ptr<ShownScreens> screens = std::make_shared<ShownScreens>();
  std::shared_ptr<views::NavigationController> navigation;
};

// A confirm list entry.
inline Json student(const std::string& id, const std::string& name, int status, bool looked = false,
                    std::int64_t createdAt = 0, const std::string& text = "", const std::string& identity = "") {
  Json s{{"student_id", id}, {"student_name", name}, {"message_confirm_status", status}, {"look_status", looked}};
  if (createdAt) s["confirm_created_at"] = createdAt;
  if (!text.empty()) s["confirm_message"] = text;
  if (!identity.empty()) s["confirm_user_identity_name"] = identity;
  return s;
}

}  // namespace statustest
