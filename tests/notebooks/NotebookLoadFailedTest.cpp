// The notebook screens whose first load fails: the notebook list, a notebook's content and the notebook choice of
// the filing flow say what failed and why over their list, and the button asks again; a list of another type is
// such a failure, while a reply without the list says "none". A failure once something shows is a toast over it.
#include <gtest/gtest.h>

#include "NotebookScreensFixture.h"
#include "notebooks/KLTReviewNoteAddStep1ViewModel.h"
#include "ui/KLTLoadFailedView.h"

namespace notebookloadfailedtest {

using namespace notebookstest;

class NotebookLoadFailedTest : public NotebookScreensTest {
 protected:
  // The failed state on screen, or null.
  std::shared_ptr<KLTLoadFailedView> failedView() const {
    for (const auto& view : screen->driver->findAll<KLTLoadFailedView>())
      if (screen->driver->isVisible(*view)) return view;
    return nullptr;
  }
  void route(const std::string& key, const fixture::Reply& reply) {
    server.route("*", pathOf(key, "KLTReviewService"), reply);
  }
  void retry(const std::shared_ptr<KLTLoadFailedView>& failed) {
    ASSERT_TRUE(screen->driver->tap(failed->btnRetry));
    waitUntil([&] { return idle(); });
    screen->advance(1);
  }
};

TEST_F(NotebookLoadFailedTest, AFailedFirstLoadSaysWhyOverTheListAndTheButtonLoadsIt) {
  struct Broken {
    const char* name;
    fixture::Reply reply;
    const char* reason;
  };
  const auto broken = [](const char* list) {
    return std::vector<Broken>{
        {"server error", fixture::Reply::json(Json{{"error", "服务器忙"}}, 400), "服务器忙"},
        {"list of another type", fixture::Reply::json(Json{{list, "x"}}).breaksContract(), "服务器返回的数据有误，请稍后再试"},
        {"list of texts", fixture::Reply::json(Json{{list, Json::array({"x"})}}).breaksContract(),
         "服务器返回的数据有误，请稍后再试"},
    };
  };
  struct Screen {
    const char* name;
    const char* key;
    const char* list;
    Json good;
    const char* title;
    std::function<std::shared_ptr<views::ViewController>()> open;
    const char* shownAfterRetry;
  };
  const Screen screens[] = {
      {"notebook list", "get_review_books", "student_review_books", twoChildrenReply(), "复习本加载失败",
       [this] { return openList(); }, "数学错题"},
      {"notebook content", "get_review_books_content", "review_book_infos",
       contentReply(Json::array({entryOf("e0", localMs(2026, 7, 20), {}, "小数乘法第三题")})), "复习本内容加载失败",
       [this] { return openContent(); }, "小数乘法第三题"},
      {"notebook choice when filing a topic", "get_review_books", "student_review_books", twoChildrenReply(),
       "复习本加载失败", [this] { return open(); }, "数学错题"},
  };
  for (const auto& s : screens) {
    for (auto& c : broken(s.list)) {
      SCOPED_TRACE(std::string(s.name) + ", " + c.name);
      route(s.key, c.reply);
      auto opened = s.open();
      screen->advance(2);  // the toast has gone
      auto failed = failedView();
      ASSERT_TRUE(failed);
      EXPECT_EQ(failed->labTitle->text(), s.title);
      EXPECT_EQ(failed->labReason->text(), c.reason);
      EXPECT_FALSE(showsText(s.shownAfterRetry));
      EXPECT_FALSE(showsText(KLTSeletedNoteViewModel::kEmptyText));

      const auto before = requestsTo(s.key);
      answerReview(s.key, s.good);
      retry(failed);
      EXPECT_EQ(requestsTo(s.key), before + 1);
      EXPECT_TRUE(showsText(s.shownAfterRetry));
      EXPECT_FALSE(failedView());
      nav->popToRootViewController(false);
      screen->advance(1);
    }
  }
}

// The server leaves a list out when it has nothing to list: each screen shows its "none", with no failure.
TEST_F(NotebookLoadFailedTest, AReplyWithoutItsListShowsTheScreensNone) {
  struct Case {
    const char* name;
    const char* key;
    std::function<std::shared_ptr<views::ViewController>()> open;
    std::vector<std::string> shown, gone;
  };
  const Case cases[] = {
      {"notebook list", "get_review_books", [this] { return openList(); }, {}, {"小明", "数学错题"}},
      {"notebook content", "get_review_books_content", [this] { return openContent(); },
       {KLTSeletedNoteViewModel::kEmptyText}, {}},
      {"notebook choice when filing a topic", "get_review_books", [this] { return open(); }, {"新建复习本"},
       {"数学错题", "默认复习本"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answerReview(c.key, Json::object());
    c.open();
    EXPECT_FALSE(showsText("服务器返回的数据有误，请稍后再试"));
    screen->advance(2);
    EXPECT_FALSE(failedView());
    for (const auto& text : c.shown) EXPECT_TRUE(showsText(text)) << text;
    for (const auto& text : c.gone) EXPECT_FALSE(showsText(text)) << text;
    nav->popToRootViewController(false);
    screen->advance(1);
    answerReview("get_review_books", twoChildrenReply());
    answerReview("get_review_books_content", contentReply(pageOf(3, localMs(2026, 7, 20))));
  }
}

TEST_F(NotebookLoadFailedTest, ALaterFailureIsAToastOverWhatShowsAndTheFooterStays) {
  // The list reloads after a notebook change: a failure then keeps the rows.
  auto list = openList();
  route("get_review_books", fixture::Reply::json(Json{{"error", "服务器忙"}}, 400));
  KLTReviewNotebookUpdate::post(KLTReviewUpdateDataTypeCreate);
  push(std::make_shared<KLTBaseViewController>());
  nav->popViewController(false);
  waitUntil([&] { return idle(); });
  EXPECT_TRUE(showsText("服务器忙"));
  screen->advance(2);
  EXPECT_FALSE(failedView());
  EXPECT_TRUE(showsText("数学错题"));
  nav->popToRootViewController(false);
  screen->advance(1);

  // The content's second page fails: the first stays and the footer asks for the page again.
  answerReview("get_review_books_content", contentReply(pageOf(15, localMs(2026, 7, 20))));
  auto content = openContent();
  auto& model = *content->seletedNoteViewModel;
  ASSERT_TRUE(model.hasLoadMore());
  route("get_review_books_content", fixture::Reply::json(Json{{"review_book_infos", 3}}).breaksContract());
  KPRefresh::beginRefreshMore(*model.table());
  waitUntil([&] { return requestsTo("get_review_books_content") == 2 && idle(); });
  EXPECT_TRUE(showsText("服务器返回的数据有误，请稍后再试"));
  screen->advance(2);
  EXPECT_FALSE(failedView());
  EXPECT_EQ(content->notebookModel->allItems().size(), 15u);
  ASSERT_TRUE(model.hasLoadMore());
  answerReview("get_review_books_content", contentReply(pageOf(2, localMs(2026, 6, 1), "p")));
  KPRefresh::beginRefreshMore(*model.table());
  waitUntil([&] { return requestsTo("get_review_books_content") == 3 && idle(); });
  EXPECT_EQ(content->notebookModel->allItems().size(), 17u);
}

}  // namespace notebookloadfailedtest
