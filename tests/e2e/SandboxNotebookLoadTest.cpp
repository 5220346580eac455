// The review notebooks in the real executable when the sandbox school service fails them: the notebook list and a
// notebook's content each say what failed (never an empty list or notebook), and once the service answers again the
// retry button shows what is there.
#include "tests/e2e/SandboxFixture.h"

namespace e2e {
namespace sandboxnotebookloadtest {

class SandboxNotebookLoadTest : public SandboxTest {
 protected:
  static bool topIs(AppProcess& app, const std::string& controller) {
    return app.state().value("topController", "") == controller;
  }
  static std::string shown(AppProcess& app) {
    std::string out;
    for (const auto& text : app.texts()) out += text + " | ";
    return out;
  }
  // Waits for the failed state titled `title`; past any toast, it still shows.
  static void expectFailed(AppProcess& app, const std::string& title) {
    ASSERT_TRUE(app.advanceUntilText(title)) << shown(app);
    app.advance(3);
    EXPECT_TRUE(app.showsText(title));
    EXPECT_TRUE(app.showsText("服务器返回的数据有误，请稍后再试")) << shown(app);
  }
  // Ends the fault of `path` and taps the retry button: `shows` comes and the failed state goes.
  void retryShows(AppProcess& app, const std::string& path, const std::string& shows, const std::string& title) {
    sandbox.fault(path, "off");
    ASSERT_TRUE(app.tapText("重新加载"));
    ASSERT_TRUE(app.advanceUntilText(shows)) << shown(app);
    EXPECT_FALSE(app.showsText(title));
    EXPECT_FALSE(app.showsText("重新加载"));
    ASSERT_TRUE(app.advanceUntilNoRequests());
    ASSERT_TRUE(app.advanceUntilSettled());
    app.advance(1);
  }
};

TEST_F(SandboxNotebookLoadTest, TheNotebookListAndContentSayWhyTheyFailedAndTheRetryButtonLoadsThem) {
  const std::string list = apiPath("KLTReviewService", "get_review_books");
  const std::string content = apiPath("KLTReviewService", "get_review_books_content");
  AppProcess& app = newApp();
  signInToHome(app, kDemoParent);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(app.advanceUntilNoRequests());

  sandbox.fault(list, "wrong-types");
  app.tapAt(30, 42);
  ASSERT_TRUE(app.advanceUntil([&] { return app.showsText("当前身份：", false); }));
  app.advance(1);
  ASSERT_TRUE(app.tapText("复习本"));
  ASSERT_TRUE(app.advanceUntil([&] { return topIs(app, "KLTReviewNoteListController"); })) << app.state().dump();
  ASSERT_NO_FATAL_FAILURE(expectFailed(app, "复习本加载失败"));
  EXPECT_FALSE(app.showsText("数学错题本"));

  ASSERT_NO_FATAL_FAILURE(retryShows(app, list, "数学错题本", "复习本加载失败"));

  sandbox.fault(content, "wrong-types");
  ASSERT_TRUE(app.tapText("数学错题本"));
  ASSERT_TRUE(app.advanceUntil([&] { return topIs(app, "KLTSelectedNoteController"); })) << shown(app);
  ASSERT_NO_FATAL_FAILURE(expectFailed(app, "复习本内容加载失败"));
  EXPECT_FALSE(app.showsText("该复习本还没有添加习题。"));

  ASSERT_NO_FATAL_FAILURE(retryShows(app, content, "小红有58张贴纸，又得到27张，现在有多少张？", "复习本内容加载失败"));
}

}  // namespace sandboxnotebookloadtest
}  // namespace e2e
