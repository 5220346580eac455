// A teacher of 300 classes in the real executable: a new message in the last class of her list shows on its row
// once the next message poll comes due, with the app's clock standing after that, since the poll's 300 requests
// go back to back, a few at a time, and wait on nothing but their replies. It is still shown after a restart.
#include <atomic>

#include "tests/e2e/E2eFixture.h"

namespace e2e {
namespace manyclassespolltest {

constexpr int kClasses = 300;

class ManyClassesPollTest : public E2eTest {
 protected:
  static std::string classId(int i) { return "c" + std::to_string(i); }
  static std::string className(int i) { return "测试" + std::to_string(i) + "班"; }
  void answerClasses() {
    Json list = Json::array();
    for (int i = 0; i < kClasses; ++i)
      list.push_back(fixture::Reply::record("class", {{"oid", classId(i)}, {"clazz_name", className(i)}}));
    answer("GET", "KLTClassService", "getCurrentUserClassList", fixture::Reply::json({{"clazzs", list}}));
  }
  // Every class answers that nothing is new, but the last one once `posted` holds: then its new message.
  void answerMessages() {
    server.route("GET", apiPath("KLTMessageService", "get_clazz_messages"), [this](const fixture::RecordedRequest& r) {
      Json messages = Json::array();
      if (posted && r.queryItem("clazz_ids") == classId(kClasses - 1))
        messages.push_back({{"oid", "m-new"},
                            {"clazz_id", classId(kClasses - 1)},
                            {"content", kText},
                            {"created_at", postedAt.load()},
                            {"send_user_id", "5f1e2d3c4b5a69788796a5c9"},
                            {"send_user_name", "周建国"},
                            {"confirm_status", 0},
                            {"message_show_type", 10}});
      return fixture::Reply::json({{"messages", messages}});
    });
  }
  // Wheels the home's list to its end: the last class's row is in sight.
  bool showLastRow() {
    for (int step = 0; step < 60 && !app.showsText(className(kClasses - 1)); ++step) {
      if (!app.advanceUntilNoRequests()) return false;
      app.wheel(187, 350, 2000);
      app.advance(0.5);
    }
    return app.showsText(className(kClasses - 1));
  }

  static constexpr const char* kText = "明天下午的活动改在体育馆";
  // Home rows preview a message as "<sender>老师：<text>".
  const std::string preview = std::string("周建国老师：") + kText;
  std::atomic<bool> posted{false};
  std::atomic<std::int64_t> postedAt{0};
};

TEST_F(ManyClassesPollTest, ANewMessageInTheLastOf300ClassesShowsOnceThePollIsDue) {
  answerClasses();
  answerMessages();
  ASSERT_NO_FATAL_FAILURE(signInByCode(userReply(75)));
  ASSERT_TRUE(app.advanceUntilText(className(0)));
  // The first poll and the rows' own asks have ended; the last row is in sight and shows no new message.
  ASSERT_TRUE(showLastRow());
  ASSERT_TRUE(app.advanceUntilNoRequests());
  EXPECT_FALSE(app.showsText(preview));

  // A message is written in the last class. The next poll comes due within one period; once its first request is
  // out the app's clock stands, so only the replies' own round trips may pass before the message shows.
  const auto polls = [&] { return requestsTo("KLTMessageService", "get_clazz_messages").size(); };
  postedAt = app.state().value("clockMs", std::int64_t{0});
  posted = true;
  const auto before = polls();
  // The app's requests go out and come back in real time: a poll waiting for one of the queue's places (the comment
  // polls of the 300 classes may hold them all) is sent once a reply frees one. Moving the clock on meanwhile would
  // count a slow reply or a busy machine as the app's delay (a comment reply 40 ms late made it 650 s). So while the
  // app has requests out, the clock stands until the poll is recorded or they have all ended.
  const auto pollSent = [&] {
    if (app.state().value("requestsInFlight", 0) > 0)
      waitUntil([&] { return polls() > before || app.state().value("requestsInFlight", 0) == 0; });
    return polls() > before;
  };
  ASSERT_TRUE(app.advanceUntil(pollSent, 5, std::chrono::seconds(60)));
  const auto due = polls();
  EXPECT_LE(app.state().value("clockMs", std::int64_t{0}) - postedAt, 605'000);
  EXPECT_TRUE(app.waitFor([&] { return app.showsText(preview); }))
      << polls() - due << " of " << kClasses << " classes polled with the clock standing";

  // After a restart on the same data the row still shows it.
  app.stop();
  answer("PUT", "KLTUserService", "autoLogin",
         fixture::Reply::json({{"session_id", kSession}, {"phone", kPhone}, {"oid", kTeacher}, {"user_type", 75}}));
  ASSERT_TRUE(startApp());
  ASSERT_NO_FATAL_FAILURE(passLaunchFlow(false));
  ASSERT_TRUE(app.advanceUntilText(className(0)));
  ASSERT_TRUE(showLastRow());
  EXPECT_TRUE(app.advanceUntilText(preview)) << testing::PrintToString(app.texts());
}

}  // namespace manyclassespolltest
}  // namespace e2e
