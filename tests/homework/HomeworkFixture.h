#pragma once
// The stage of the homework screens: the app prepared by its own start-up against the fixture server, an offscreen
// window whose navigation stack starts with a plain opener screen (standing in for the message card, the confirm
// report and the notebook entries, which open the homework screens), the shared prompt service and the virtual
// clock. Topic pages are served under /web/ of the fixture server.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/ApiHooks.h"
#include "homework/KLTHomeworkOperationViewModel.h"
#include "homework/KLTHomeworkViewController.h"
#include "homework/KLTHomeworkViewerRows.h"
#include "homework/KLTHomeworkViewerViewModel.h"
#include "platform/device/Analytics.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/net/Http.h"
#include "platform/rx/Await.h"
#include "platform/views/Keyboard.h"
#include "platform/views/NavigationController.h"
#include "store/KLTTopic.h"
#include "tests/support/AppFixture.h"
#include "tests/ui/UiFixture.h"
#include "ui/KLTBaseViewController.h"
#include "ui/KLTWhiteAlert.h"

namespace homeworktest {

using foundation::Json;

class KLTTestOpenerController : public KLTBaseViewController {
 public:
  std::string className() const override { return "KLTTestOpenerController"; }
};

inline Json topic(const std::string& oid, const std::string& stem, Json notUser = Json()) {
  Json t{{"oid", oid}, {"stem_txt", stem}};
  if (!notUser.is_null()) t["not_user"] = std::move(notUser);
  return t;
}

// Chapter 1 has section 1.1 with t1 and t2, and its own t3; chapter 2 has no topics.
inline Json bookReply() {
  return Json{{"subject_label", "数学"},
              {"book_name", "五年级数学练习"},
              {"press", "东湖出版社"},
              {"use_time", 30},
              {"content_children",
               {{{"oid", "ch1"},
                 {"title", "第一章 分数"},
                 {"page", "3"},
                 {"content_children",
                  {{{"oid", "s1.1"},
                    {"title", "1.1 分数的意义"},
                    {"page", "4"},
                    {"topics", {topic("t1", "把一个蛋糕平均分成4份，每份是它的几分之几？", Json{"s2", "s3"}),
                                topic("t2", "3/4 和 6/8 哪个大？")}}}}},
                 {"topics", {topic("t3", "小明吃了半个苹果，还剩几分之几？", Json{"s1"})}}},
                {{"oid", "ch2"}, {"title", "第二章 小数"}, {"page", "20"}}}},
              {"in_review_book_topic_ids",
               {{{"topic_id", "t2"}, {"review_book_id", "b1"}, {"review_book_topic_id", "rt2"}}}}};
}

// A topic's statistics: the class's cannot-do names, the other counts none.
inline Json statisticReply(const Json& names) {
  return Json{{"clazz_not_user_number", names.size()}, {"clazz_number", 40}, {"school_not_user_number", 0},
              {"school_number", 0},  {"area_not_user_number", 0}, {"area_number", 0},
              {"city_not_user_number", 0}, {"city_number", 0}, {"student_names", names}};
}

class HomeworkTest : public AppFixture {
 protected:
  void SetUp() override {
    screen = std::make_unique<PromptScreen>(screenSize());
    device::Analytics::shared().reset();
    views::Keyboard::shared().reset();
    AppFixture::SetUp();
    // The web base is the server's root, as the server's configuration gives it; the pages' paths start below it.
    const std::string web = server.url("/");
    api::setWebBaseProvider([web] { return std::optional<std::string>(web); });
    opener = std::make_shared<KLTTestOpenerController>();
    nav = std::make_shared<views::NavigationController>(opener);
    screen->window->setRootViewController(nav);
    KPPromptUtil::prompt()->setWindow(screen->window);
    answerHw("get_homeworks", bookReply());
    answerHw("get_homeworks_preview", bookReply());
    answerHw("markProblem", Json::object());
    answerHw("delete_problem_mark", Json::object());
    answerHw("get_topic_statistic", statisticReply({"甲", "乙", "甲"}));
    answer("delete_review_books_content", Json{{"message", "已从复习本删除"}}, 200, "KLTReviewService");
    servePage();
    screen->advance(1);
  }

  void TearDown() override {
    screen->prompt->stopProgress();
    screen->prompt->hidePopView();
    screen->advance(2);
    nav.reset();
    opener.reset();
    AppFixture::TearDown();
    screen.reset();
  }

  virtual views::Size screenSize() const { return {375, 667}; }

  // The path of the topic pages under the web base.
  static std::string pagePath() { return pathOf("get_topic", "KLTHomeworkService"); }
  void servePage(int status = 200) {
    server.route("GET", pagePath(),
                 fixture::Reply::text("<html><body><p>题目和解析：把整体平均分。</p></body></html>", status,
                                      "text/html; charset=utf-8"));
  }
  std::vector<const fixture::RecordedRequest*> pageRequests() const {
    std::vector<const fixture::RecordedRequest*> out;
    for (const auto& r : server.requests())
      if (r.path == pagePath()) out.push_back(&r);
    return out;
  }

  // Signs a user in through the server ("u1", session "S1") with the role.
  void signIn(std::int64_t userType) {
    answer("verifyAccount", Json{{"phone", "13800000000"}, {"oid", "u1"}, {"session_id", "S1"},
                                 {"user_type", userType}, {"name", "王芳"}, {"user_status", 1}});
    server.route("*", pathOf("api_v2_config_after_login_config", "KLTConfigService"),
                 fixture::Reply::minimalFor("api_v2_config_after_login_config"));
    auto outcome = rx::waitFor(me->verifyLogin("13800000000", std::string("1234"), std::string("v"),
                                               std::string("e")));
    ASSERT_TRUE(outcome.completed);
    settle();
    server.clearRequests();
  }

  void answerHw(const std::string& key, const Json& reply, int status = 200) {
    answer(key, reply, status, "KLTHomeworkService");
  }

  // Pushes the homework screen from the opener as the homework card does, and waits for its content.
  std::shared_ptr<KLTHomeworkViewController> open(std::int64_t userType,
                                                  const std::function<void(KLTHomeworkViewController&)>& more = {}) {
    auto c = std::make_shared<KLTHomeworkViewController>();
    c->userType = static_cast<KLTUserType>(userType);
    c->clazz_id = "c1";
    c->message_id = "m1";
    c->homework_id = "h1";
    c->book_name = "五年级数学练习";
    if (userType == 25) {
      c->student_id = "s1";
      c->student_name = "小明";
    }
    if (more) more(*c);
    nav->pushViewController(c, true);
    waitUntil([&] { return server.requestCount() > 0 && idle(); });
    screen->advance(0.5);
    return c;
  }

  bool idle() const { return !server.heldCount() && net::requestsInFlight() == 0; }

  static bool waitUntil(const std::function<bool()>& done) {
    const bool ok = dispatch::runMainUntil(done, std::chrono::seconds(5));
    dispatch::drain();
    return ok;
  }
  // Lets transitions and delayed work run and waits for every request they send to be answered and handled.
  void settle() {
    for (int round = 0; round < 2; ++round) {
      waitUntil([&] { return idle(); });
      screen->advance(0.5);
    }
    waitUntil([&] { return idle(); });
  }

  std::size_t requestsTo(const std::string& key, const std::string& service = "KLTHomeworkService") const {
    const auto path = pathOf(key, service);
    std::size_t n = 0;
    for (const auto& r : server.requests())
      if (r.path == path) ++n;
    return n;
  }
  const fixture::RecordedRequest* lastRequestTo(const std::string& key,
                                                const std::string& service = "KLTHomeworkService") const {
    const auto path = pathOf(key, service);
    const fixture::RecordedRequest* last = nullptr;
    for (const auto& r : server.requests())
      if (r.path == path) last = &r;
    return last;
  }

  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& e : device::Analytics::shared().events())
      if (e.contains("event")) out.push_back(e["event"].get<std::string>());
    return out;
  }
  bool hasEvent(const std::string& name) const {
    for (const auto& e : events())
      if (e == name) return true;
    return false;
  }

  template <class T>
  std::shared_ptr<T> top() const {
    return std::dynamic_pointer_cast<T>(nav->topViewController());
  }

  // The alert shown by the prompt service, if any.
  std::shared_ptr<KLTWhiteAlert> shownAlert() const {
    auto alerts = screen->driver->findAll<KLTWhiteAlert>();
    return alerts.empty() ? nullptr : alerts.back();
  }

  // The topic row cell of a record, while it is on screen.
  std::shared_ptr<KLTHomeworkTopic> cellOf(const KLTHomeworkViewerViewModel& viewer, std::size_t topicIndex) const {
    const auto items = viewer.topicItems();
    if (topicIndex >= items.size()) return nullptr;
    const auto path = items[topicIndex]->indexPath();
    if (!path) return nullptr;
    return std::dynamic_pointer_cast<KLTHomeworkTopic>(viewer.table->cellForRow(*path));
  }

  // Taps a topic row as a person would: first scrolling it into sight above where the panel would cover it.
  bool tapTopic(const KLTHomeworkViewerViewModel& viewer, std::size_t topicIndex) {
    const auto items = viewer.topicItems();
    if (topicIndex >= items.size()) return false;
    const auto rect = viewer.table->rectForRow(*items[topicIndex]->indexPath());
    const double top = viewer.table->contentOffset().y, height = viewer.table->bounds().height();
    if (rect.y() < top || rect.maxY() > top + height - KLTHomeworkOperationPanel::panelHeight()) {
      const double most = std::max(0.0, viewer.table->contentSize().height - height);
      viewer.table->setContentOffset(views::Point{0, std::clamp(rect.y() - 100, 0.0, most)});
      screen->advance(0.5);
    }
    auto cell = cellOf(viewer, topicIndex);
    if (!cell) return false;
    const bool ok = screen->driver->tap(cell->labTitle);
    screen->advance(0.5);
    return ok;
  }

  void saveScreenshot(const std::string& name) {
    screen->screenshot(name);
  }

  std::unique_ptr<PromptScreen> screen;
  std::shared_ptr<KLTTestOpenerController> opener;
  std::shared_ptr<views::NavigationController> nav;
};

}  // namespace homeworktest
