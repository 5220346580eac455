#pragma once
// The stage of the filing flow: the app prepared by its own start-up against the fixture server, an offscreen
// window whose navigation stack starts with a test opener (standing in for the homework screens that open the
// flow) holding a topic record, the shared prompt service and the virtual clock. The server answers the review
// operations with a child's notebooks and tags unless a test scripts otherwise.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "notebooks/KLTReviewNoteAddController.h"
#include "notebooks/KLTReviewNoteAddStep1ViewModel.h"
#include "notebooks/KLTReviewNoteAddStep2ViewModel.h"
#include "notebooks/KLTReviewNoteCreateViewModel.h"
#include "notebooks/KLTReviewNotebook.h"
#include "platform/device/Analytics.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/net/Http.h"
#include "platform/views/Keyboard.h"
#include "platform/views/NavigationController.h"
#include "store/KLTTopic.h"
#include "tests/support/AppFixture.h"
#include "tests/ui/UiFixture.h"
#include "ui/KLTBaseViewController.h"

namespace notebookstest {

using foundation::Json;

// Stands in for the homework viewer's panel and the topic pager: a screen that holds a topic record.
class KLTTestOpenerController : public KLTBaseViewController {
 public:
  std::string className() const override { return "KLTTestOpenerController"; }
  std::shared_ptr<KLTTopicRecord> topic;
};

inline Json notebook(const std::string& oid, const std::string& name) {
  return Json{{"oid", oid}, {"name", name}, {"topic_number", 0}, {"created_at", 1767225600000},
              {"updated_at", 1767225600000}, {"last_modify_identity_name", "王芳"}};
}

inline Json notebooksReply(const Json& books) {
  return Json{{"student_review_books", {{{"oid", "s1"}, {"name", "小明"}, {"review_book_number", books.size()},
                                          {"review_books", books}}}}};
}

// The server's answer to filing a topic: the new entry's id (spelled as the client reads it), its notebook and topic.
inline Json filedReply() {
  return Json{{"revie_book_topic_id", "rt1"}, {"review_book_id", "b1"}, {"topic_id", "t1"}};
}

inline Json tagsReply() {
  return Json{{"system_review_book_tags",
               {{{{"oid", "y1"}, {"value", "易错"}}, {{"oid", "y2"}, {"value", "计算"}}},
                {{{"oid", "y3"}, {"value", "应用题"}}}}},
              {"user_review_book_tags", {{{"oid", "u1"}, {"value", "粗心"}}}}};
}

class ReviewAddTest : public AppFixture {
 protected:
  static constexpr char kTitle[] = "小明家到学校有1200米，他每分钟走60米，要走多少分钟？";

  void SetUp() override {
    screen = std::make_unique<PromptScreen>();
    device::Analytics::shared().reset();
    views::Keyboard::shared().reset();
    AppFixture::SetUp();
    opener = makeOpener();
    nav = std::make_shared<views::NavigationController>(opener);
    screen->window->setRootViewController(nav);
    KPPromptUtil::prompt()->setWindow(screen->window);
    answerReview("get_review_books", notebooksReply(Json{notebook("b1", "数学错题"), notebook("b2", "默认复习本")}));
    answerReview("get_review_book_tags", tagsReply());
    answerReview("add_review_books", notebook("b9", "新建的本子"));
    server.route("*", pathOf("add_review_book_tags", "KLTReviewService"), [this](const fixture::RecordedRequest& r) {
      return fixture::Reply::json(Json{{"oid", "n" + std::to_string(++createdTags)}, {"value", r.field("name").value_or("")}});
    });
    answerReview("delete_review_book_tags", Json::object());
    answerReview("review_books_add_homework", filedReply());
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

  std::shared_ptr<KLTTestOpenerController> makeOpener() {
    auto c = std::make_shared<KLTTestOpenerController>();
    c->topic = KLTTopicRecord::make(Json{{"oid", "t1"}, {"title", kTitle}, {"stem_txt", kTitle}, {"isTopic", true}});
    return c;
  }

  void answerReview(const std::string& key, const Json& reply, int status = 200) {
    answer(key, reply, status, "KLTReviewService");
  }

  // Opens the flow from `from` as the homework screens do, and waits for the notebooks.
  std::shared_ptr<KLTReviewNoteAddController> open(std::shared_ptr<KLTTestOpenerController> from = nullptr,
                                                   const std::string& subject = "数学") {
    const auto before = requestsTo("get_review_books");
    auto flow = start(std::move(from), subject);
    waitUntil([&] { return requestsTo("get_review_books") > before && idle(); });
    // Past the push, within a toast's second.
    screen->advance(0.5);
    return flow;
  }
  // The same without waiting for anything.
  std::shared_ptr<KLTReviewNoteAddController> start(std::shared_ptr<KLTTestOpenerController> from = nullptr,
                                                    const std::string& subject = "数学") {
    if (!from) from = opener;
    auto flow = std::make_shared<KLTReviewNoteAddController>();
    flow->student_id = "s1";
    flow->student_name = "小明";
    flow->book_name = "五年级数学练习";
    flow->homework_id = "h1";
    flow->message_id = "m1";
    flow->clazz_id = "c1";
    flow->subject_label = subject;
    flow->topic_id = KLTTopic::oid(*from->topic)->get<std::string>();
    flow->topic_title = KLTTopic::title(*from->topic)->get<std::string>();
    flow->topicData = from->topic;
    flow->step = KLTReviewAddStepChooseNotebook;
    flow->fromController = from;
    from->navigationController()->pushViewController(flow, true);
    return flow;
  }

  // Step 0 → step 1 with the chosen notebook; waits for the tags.
  std::shared_ptr<KLTReviewNoteAddController> next(const std::shared_ptr<KLTReviewNoteAddController>& step0) {
    const auto before = requestsTo("get_review_book_tags");
    EXPECT_TRUE(screen->driver->tap(step0->addStep1ViewModel->btnNext));
    waitUntil([&] { return requestsTo("get_review_book_tags") > before && idle(); });
    screen->advance(1);
    return top();
  }

  std::shared_ptr<KLTReviewNoteAddController> top() const {
    return std::dynamic_pointer_cast<KLTReviewNoteAddController>(nav->topViewController());
  }

  // Every request sent so far was answered and its reply handled.
  bool idle() const { return !server.heldCount() && net::requestsInFlight() == 0; }

  std::size_t requestsTo(const std::string& key) const {
    const auto path = pathOf(key, "KLTReviewService");
    std::size_t n = 0;
    for (const auto& r : server.requests())
      if (r.path == path) ++n;
    return n;
  }
  const fixture::RecordedRequest* lastRequestTo(const std::string& key) const {
    const auto path = pathOf(key, "KLTReviewService");
    const fixture::RecordedRequest* last = nullptr;
    for (const auto& r : server.requests())
      if (r.path == path) last = &r;
    return last;
  }
  // Waits until every request sent so far was answered and the main queue is idle.
  void settle() {
    waitUntil([&] { return net::requestsInFlight() == 0; });
  }

  static bool waitUntil(const std::function<bool()>& done) {
    const bool ok = dispatch::runMainUntil(done, std::chrono::seconds(5));
    dispatch::drain();
    return ok;
  }

  // Taps the arrow of the top screen's back (or close) item.
  bool tapBack() {
    auto bars = screen->driver->findAll<views::NavigationBar>();
    if (bars.empty()) return false;
    for (const auto& item : bars.back()->leftItems()) {
      if (!item->view()) continue;
      for (const auto& sub : item->view()->subviews())
        if (auto button = std::dynamic_pointer_cast<views::Button>(sub)) return screen->driver->tap(button);
    }
    return false;
  }

  bool showsText(const std::string& text) const { return screen->driver->viewWithText(text) != nullptr; }

  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& e : device::Analytics::shared().events())
      if (e.contains("event")) out.push_back(e["event"].get<std::string>());
    return out;
  }

  std::unique_ptr<PromptScreen> screen;
  std::shared_ptr<KLTTestOpenerController> opener;
  std::shared_ptr<views::NavigationController> nav;
  int createdTags = 0;
};

}  // namespace notebookstest
