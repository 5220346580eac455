#pragma once
// The stage of the class join screens: the account screens' stage (the app through its own start-up, the fixture
// server, the virtual clock, a phone-sized window) whose first stack is rooted in a stand-in of the home
// container, a controller answering the class name "KLTMainController", so that the flows can return to it.
// Helpers answer the class and child operations, sign in as a teacher or a parent with children, and open a join
// step as its openers do.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "classes/KLTClassJoinController.h"
#include "platform/net/Http.h"
#include "platform/views/TestDriver.h"
#include "store/KLTClass.h"
#include "tests/account/AccountFixture.h"
#include "ui/KLTWhiteAlert.h"

namespace classestest {

using foundation::Json;

// The home container as the join flows see it: only its class name matters here.
class MainStandIn : public KLTBaseViewController {
 public:
  std::string className() const override { return "KLTMainController"; }
};

class ClassesTest : public accounttest::AccountTest {
 protected:
  std::shared_ptr<views::NavigationController> firstStack() override {
    mainStandIn = std::make_shared<MainStandIn>();
    mainStandIn->setTitle("首页");
    return std::make_shared<views::NavigationController>(mainStandIn);
  }

  // `offContract`: the reply leaves the server contract on purpose, to see the screen survive it.
  void answerClass(const std::string& key, const Json& reply, int status = 200, bool offContract = false) {
    auto answer = fixture::Reply::json(reply, status);
    if (offContract) answer.breaksContract();
    server.route("*", pathOf(key, "KLTClassService"), answer);
  }
  void answerStudent(const std::string& key, const Json& reply, int status = 200) {
    answer(key, reply, status, "KLTStudentService");
  }
  const fixture::RecordedRequest* lastClassRequest(const std::string& key) const {
    return lastRequestTo(key, "KLTClassService");
  }
  std::size_t classRequests(const std::string& key) const { return requestsTo(key, "KLTClassService"); }
  // A parameter of a request, from its form fields or else its query.
  static std::optional<std::string> param(const fixture::RecordedRequest* request, const std::string& name) {
    if (!request) return std::nullopt;
    auto value = request->field(name);
    return value ? value : request->queryItem(name);
  }

  // Signs in as a parent whose children are cached in this order.
  void signInParent(const Json& children) {
    signIn("张妈妈", 25);
    container->get<KLTClass>()->refreshParentClasses(Json{{"students", children}});
  }

  // A class dictionary as the search answers it.
  static Json clazz(const std::string& oid, const std::string& name, std::int64_t status,
                    std::int64_t createdAt = 1420070400000) {
    return fixture::Reply::record("class", {{"oid", oid},
                                            {"clazz_name", name},
                                            {"create_name", "王芳"},
                                            {"join_status", status},
                                            {"created_at", createdAt},
                                            {"create_time", createdAt}});
  }

  // A join step opened as the flow opens it: a new controller pushed on the stack.
  std::shared_ptr<KLTClassJoinController> openStep(std::int64_t step,
                                                   const std::function<void(KLTClassJoinController&)>& setUp = {}) {
    auto c = KLTClassJoinController::withStep(step);
    if (setUp) setUp(*c);
    return push(c);
  }
  std::shared_ptr<KLTClassJoinController> topJoin() const { return topAs<KLTClassJoinController>(); }

  // The right bar item's button of the top screen.
  std::shared_ptr<views::Button> rightButton() const {
    auto c = top();
    if (!c) return nullptr;
    for (const auto& item : c->navigationItem().rightBarButtonItems())
      if (auto b = std::dynamic_pointer_cast<views::Button>(item->customView())) return b;
    return nullptr;
  }
  // The open dialog's content, or "" without one.
  std::string dialogText() const {
    for (const auto& alert : driver->findAll<KLTWhiteAlert>())
      if (driver->isVisible(*alert)) return alert->content();
    return "";
  }
  bool tapDialogButton(const std::string& title) { return driver->tapText(title); }
  // Types the text one character at a time, as a person does (a length limit refuses each key past it).
  void typeKeys(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
      std::size_t n = 1;
      const auto lead = static_cast<unsigned char>(text[i]);
      if (lead >= 0xF0) n = 4;
      else if (lead >= 0xE0) n = 3;
      else if (lead >= 0xC0) n = 2;
      driver->type(text.substr(i, n));
      i += n;
    }
  }
  // Waits until no request is in flight and the screen has settled.
  void settleRequests() {
    waitUntil([&] { return net::requestsInFlight() == 0; });
    driver->advance(0.5);
  }
  void shot(const std::string& name) const {
    const auto dir = std::filesystem::current_path() / "classes-screenshots";
    std::filesystem::create_directories(dir);
    driver->saveScreenshot((dir / (name + ".png")).string());
  }

  std::shared_ptr<MainStandIn> mainStandIn;
};

}  // namespace classestest
