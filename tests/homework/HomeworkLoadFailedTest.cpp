// The homework screens whose content comes from one server reply: a first load that fails (an error, or a reply
// whose list or count is of another kind) shows the failed state with the reason over the screen, and its button
// loads again; a reply without the list or count shows the screen's "none".
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "homework/KLTTopicAnalysisController.h"
#include "homework/KLTTopicNotUserController.h"
#include "homework/KLTTopicOperationController.h"
#include "homework/KLTTopicProcessController.h"
#include "store/KLTAppConfig.h"
#include "tests/homework/BooksFixture.h"
#include "ui/KLTLoadFailedView.h"
#include "ui/KPRefresh.h"
#include "ui/ZKTagListView.h"

namespace homeworkloadfailedtest {

using bookstest::BooksTest;
using foundation::Json;

struct Broken {
  const char* name;
  fixture::Reply reply;
  const char* reason;
};

// `wrong`: a reply whose list or count is of another kind.
std::vector<Broken> brokenReplies(const Json& wrong) {
  return {{"server error", fixture::Reply::json(Json{{"error", ""}}, 601), "服务器出错了，请稍后再试"},
          {"html", fixture::Reply::text("<html>502</html>", 200, "text/html").breaksContract(),
           "服务器返回的数据有误，请稍后再试"},
          {"value of another kind", fixture::Reply::json(wrong).breaksContract(), "服务器返回的数据有误，请稍后再试"}};
}

class HomeworkLoadFailedTest : public BooksTest {
 protected:
  std::shared_ptr<KLTLoadFailedView> failedView() const {
    auto shown = screen->driver->findAll<KLTLoadFailedView>();
    return shown.empty() ? nullptr : shown.front();
  }
  bool showsText(const std::string& text) const {
    for (const auto& t : screen->driver->visibleTexts())
      if (t == text) return true;
    return false;
  }
  void push(const std::shared_ptr<views::ViewController>& c) {
    nav->pushViewController(c, true);
    settle();
  }
  // A teacher's screen of topic t1 of homework h1 in class c1.
  template <class Controller>
  std::shared_ptr<Controller> openTopicScreen(const std::function<void(Controller&)>& more = nullptr) {
    auto opened = std::make_shared<Controller>();
    opened->topicId = "t1";
    opened->classId = "c1";
    opened->homeworkId = "h1";
    opened->userType = KLTUserTypeTeacher;
    if (more) more(*opened);
    push(opened);
    return opened;
  }
  // The teacher's statistics page of topic t1 in its pager.
  std::shared_ptr<KLTTopicOperationController> openStatistics() {
    return openTopicScreen<KLTTopicOperationController>([](KLTTopicOperationController& pager) { pager.index = 1; });
  }
  void close() {
    if (nav->presentedViewController()) nav->dismissViewController(false);
    nav->popToRootViewController(false);
    screen->advance(1);
  }
  std::shared_ptr<KLTHomeworkContentController> openChapters() {
    auto c = std::make_shared<KLTHomeworkContentController>();
    c->setClassObj(clazz);
    c->bookModel = bookstest::book(1);
    push(c);
    return c;
  }
  std::shared_ptr<KLTTopicNotUserController> openCannotDoList() { return openTopicScreen<KLTTopicNotUserController>(); }
};

TEST_F(HomeworkLoadFailedTest, EachScreenTellsItsFailedFirstLoadAndItsButtonLoadsAgain) {
  struct Case {
    const char* name;
    const char* key;
    const char* service;
    std::function<void()> open;
    const char* content;  // a text the loaded screen shows
    Json wrong;
  };
  const Case cases[] = {
      {"book chooser", "getBooks", "KLTBooksService", [this] { openChooser(); }, "数学练习册 第1册",
       Json{{"books", "none"}, {"book_count", 1}}},
      {"chapters", "booksContent", "KLTBooksService", [this] { openChapters(); }, "第一单元 分数",
       Json{{"bookId", "b1"}, {"contents", Json::array({"c1"})}}},
      {"statistics", "get_topic_statistic", "KLTHomeworkService", [this] { openStatistics(); }, "本班3人不会做",
       Json{{"clazz_number", "40"}}},
      {"cannot-do list", "get_topic_statistic", "KLTHomeworkService", [this] { openCannotDoList(); },
       "本班有3人不会做这道题", Json{{"student_names", "张三"}}},
  };
  for (const auto& c : cases) {
    for (const auto& broken : brokenReplies(c.wrong)) {
      SCOPED_TRACE(std::string(c.name) + ", " + broken.name);
      const auto path = pathOf(c.key, c.service);
      server.enqueue("*", path, broken.reply);
      c.open();
      settle();
      screen->advance(3);  // the toast has gone
      auto failed = failedView();
      ASSERT_TRUE(failed);
      EXPECT_EQ(failed->labTitle->text(), "加载失败");
      EXPECT_EQ(failed->labReason->text(), broken.reason);
      EXPECT_FALSE(showsText(c.content));

      const auto asked = requestsTo(c.key, c.service);
      ASSERT_TRUE(screen->driver->tap(failed->btnRetry));
      settle();
      EXPECT_EQ(requestsTo(c.key, c.service), asked + 1);
      EXPECT_FALSE(failedView());
      EXPECT_TRUE(showsText(c.content));
      close();
    }
  }
}

// The server leaves out a list or count it has nothing in: each screen shows its "none", and no failure. The
// cannot-do list reads its names alone, so a reply with the names and no counts lists them.
TEST_F(HomeworkLoadFailedTest, AReplyWithoutItsListOrCountShowsTheScreensNone) {
  struct Case {
    const char* name;
    const char* key;
    const char* service;
    Json reply;
    std::function<void()> open;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"book chooser", "getBooks", "KLTBooksService", Json::object(), [this] { openChooser(); },
       [this] {
         auto chooser = std::dynamic_pointer_cast<KLTExerciseBookFilterController>(chooserTop());
         ASSERT_TRUE(chooser);
         EXPECT_EQ(rowTexts(*chooser->listViewModel()), (std::vector<std::string>{"# 更多作业书", "feedback"}));
       }},
      {"chapters", "booksContent", "KLTBooksService", Json{{"bookId", "b1"}}, [this] { openChapters(); },
       [this] {
         auto c = std::dynamic_pointer_cast<KLTHomeworkContentController>(nav->topViewController());
         ASSERT_TRUE(c);
         auto& model = *c->contentViewModel();
         EXPECT_EQ(model.table->numberOfRows(0), 0);
         EXPECT_FALSE(model.btnPublish->isEnabled());
       }},
      {"statistics", "get_topic_statistic", "KLTHomeworkService", Json::object(), [this] { openStatistics(); },
       [this] { EXPECT_TRUE(showsText("本班0人不会做")); }},
      {"cannot-do list", "get_topic_statistic", "KLTHomeworkService", Json::object(), [this] { openCannotDoList(); },
       [this] {
         EXPECT_TRUE(showsText("本班有0人不会做这道题"));
         auto list = std::dynamic_pointer_cast<KLTTopicNotUserController>(nav->topViewController());
         ASSERT_TRUE(list);
         EXPECT_TRUE(list->notViewModel->notView->vTags->tags.empty());
       }},
      {"cannot-do list with names alone", "get_topic_statistic", "KLTHomeworkService",
       Json{{"student_names", {"张三", "李四", "张三"}}}, [this] { openCannotDoList(); },
       [this] {
         EXPECT_TRUE(showsText("本班有3人不会做这道题"));
         EXPECT_TRUE(showsText("李四"));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.enqueue("*", pathOf(c.key, c.service), fixture::Reply::json(c.reply));
    c.open();
    settle();
    EXPECT_FALSE(showsText("服务器返回的数据有误，请稍后再试"));
    screen->advance(3);
    EXPECT_FALSE(failedView());
    c.check();
    close();
  }
}

// A failure once the screen shows what it loaded keeps that and tells with a toast: a later page of the chooser, a
// statistics page shown again.
TEST_F(HomeworkLoadFailedTest, AFailureAfterTheContentShowedKeepsItAndOnlyToasts) {
  auto chooser = openChooser();
  auto list = chooser->listViewModel();
  const auto books = pathOf("getBooks", "KLTBooksService");
  server.enqueue("GET", books, fixture::Reply::json(Json{{"books", "none"}}).breaksContract());
  KPRefresh::beginRefreshMore(*chooser->table());
  settle();
  EXPECT_TRUE(showsText("服务器返回的数据有误，请稍后再试"));
  EXPECT_FALSE(list->showsFailed());
  EXPECT_TRUE(showsText("数学练习册 第1册"));
  close();

  auto pager = openStatistics();
  auto page = std::static_pointer_cast<KLTTopicProcessController>(pager->viewControllers[1]);
  ASSERT_TRUE(showsText("本班3人不会做"));
  server.enqueue("*", pathOf("get_topic_statistic", "KLTHomeworkService"),
                 fixture::Reply::json(Json{{"error", ""}}, 601));
  page->requestTopicProcess();
  waitUntil([&] { return idle(); });  // the toast shows for a second
  EXPECT_TRUE(showsText("服务器出错了，请稍后再试"));
  EXPECT_FALSE(page->showsFailed());
  EXPECT_TRUE(showsText("本班3人不会做"));
}

// The analysis page's address is made from the start-up configuration's web address: opened before the
// configuration came, the page says so, and loads when the configuration arrives (or on the button).
TEST_F(HomeworkLoadFailedTest, TheAnalysisPageWaitsForTheConfigurationOrTheButton) {
  auto config = di::getBeanFromDIContainer<KLTAppConfig>();
  ASSERT_TRUE(config);
  const std::string web = server.url("/");
  for (const bool byButton : {false, true}) {
    SCOPED_TRACE(byButton ? "button" : "configuration");
    api::setWebBaseProvider([] { return std::optional<std::string>(); });
    auto pager = std::make_shared<KLTTopicOperationController>();
    pager->topicId = "t1";
    pager->classId = "c1";
    pager->homeworkId = "h1";
    pager->userType = KLTUserTypeParent;
    push(pager);
    auto page = std::static_pointer_cast<KLTTopicAnalysisController>(pager->viewControllers[0]);
    ASSERT_TRUE(page->showsFailed());
    EXPECT_EQ(page->failedView()->labReason->text(), "网络连接失败，请稍后再试");
    EXPECT_EQ(page->webView->url(), "");

    api::setWebBaseProvider([web] { return std::optional<std::string>(web); });
    if (byButton) ASSERT_TRUE(screen->driver->tap(page->failedView()->btnRetry));
    else config->setAppConfig01(Json{{"common", {{"web_url", web}}}});
    settle();
    EXPECT_FALSE(page->showsFailed());
    EXPECT_NE(page->webView->url().find(pagePath()), std::string::npos);
    close();
  }
}

}  // namespace homeworkloadfailedtest
