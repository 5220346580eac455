// The home's class list when the server fails it, in the real executable: the home says what failed (a reply past
// the body limit as a bad reply) and asks again from its button, and a 401 of a request made while the splash shows
// ends on the sign-in screen rather than on an empty home. A long list shows its first rows while the rest of its
// reply is on its way.
#include <string>
#include <utility>
#include <vector>

#include "sandbox/wire/WireCodec.h"
#include "tests/e2e/E2eFixture.h"

namespace e2e {
namespace homeloadtest {

class HomeLoadTest : public E2eTest {
 protected:
  static Json classes(const std::vector<std::pair<std::string, std::string>>& list) {
    Json out = Json::array();
    for (const auto& [oid, name] : list)
      out.push_back(fixture::Reply::record("class", {{"oid", oid}, {"clazz_name", name}, {"join_status", 4}}));
    return Json{{"clazzs", out}};
  }
  void answerClasses(fixture::Reply reply) { answer("GET", "KLTClassService", "getCurrentUserClassList", reply); }
  std::size_t classRequests() const { return requestsTo("KLTClassService", "getCurrentUserClassList").size(); }
  // Wheels the home's list to its end and back until its last row shows there, and says whether it did: the last
  // entries of a long reply are read on the app's reply queue a moment after its request has ended.
  bool lastRowShows(const std::string& last) {
    return app.advanceUntil([&] {
      app.wheel(187, 350, 100000);
      const bool shown = app.advanceUntilSettled() && app.showsText(last);
      app.wheel(187, 350, -100000);
      return app.advanceUntilSettled() && shown;
    });
  }
};

TEST_F(HomeLoadTest, AFailedClassListIsToldOnTheHomeAndTheRetryButtonShowsTheClasses) {
  answerClasses(fixture::Reply::json({{"error", ""}}, 500));
  ASSERT_NO_FATAL_FAILURE(signInByCode(userReply(75)));
  ASSERT_TRUE(app.advanceUntil([&] { return atHome(); }));
  // Told on the home itself, long after any toast has gone, and never as the welcome page of a teacher without
  // classes.
  ASSERT_TRUE(app.advanceUntilText("班级列表加载失败"));
  app.advance(5);
  EXPECT_TRUE(app.showsText("班级列表加载失败"));
  EXPECT_TRUE(app.showsText("重新加载"));
  EXPECT_FALSE(app.showsText("创建班级"));
  ASSERT_EQ(requestsTo("KLTClassService", "getCurrentUserClassList").size(), 1u);

  answerClasses(fixture::Reply::json(classes({{"c1", "一年级一班"}, {"c2", "一年级二班"}})));
  ASSERT_TRUE(app.tapText("重新加载"));
  ASSERT_TRUE(app.advanceUntilText("一年级一班"));
  EXPECT_TRUE(app.showsText("一年级二班"));
  EXPECT_FALSE(app.showsText("班级列表加载失败"));
  EXPECT_FALSE(app.showsText("重新加载"));
  EXPECT_EQ(requestsTo("KLTClassService", "getCurrentUserClassList").size(), 2u);
}

TEST_F(HomeLoadTest, AClassListPastTheBodyLimitIsToldAsABadReply) {
  // 65 MiB once inflated (of one long name, so that it travels gzip-compressed in some 65 KB): past the app's limit
  // of 64 MiB. The server checks a reply's body as written, here its gzip bytes; inflated, it is a class list of the
  // contract.
  const std::string list = classes({{"c1", std::string(65u << 20, 'x')}}).dump();
  auto tooLarge = fixture::Reply::text(wire::gzip(list), 200, "application/json").withHeader("Content-Encoding", "gzip");
  tooLarge.offContract = true;
  answerClasses(tooLarge);
  ASSERT_NO_FATAL_FAILURE(signInByCode(userReply(75)));
  ASSERT_TRUE(app.advanceUntil([&] { return atHome(); }));
  ASSERT_TRUE(app.advanceUntilText("班级列表加载失败"));
  EXPECT_TRUE(app.showsText("服务器返回的数据有误，请稍后再试")) << "not a lost connection";
  EXPECT_FALSE(app.showsText("网络连接失败，请稍后再试"));
  EXPECT_TRUE(app.showsText("重新加载"));

  answerClasses(fixture::Reply::json(classes({{"c1", "一年级一班"}})));
  ASSERT_TRUE(app.tapText("重新加载"));
  ASSERT_TRUE(app.advanceUntilText("一年级一班"));
  EXPECT_FALSE(app.showsText("重新加载"));
}

TEST_F(HomeLoadTest, ALongClassListShowsItsFirstRowsBeforeItsReplyHasAllArrived) {
  std::vector<std::pair<std::string, std::string>> list;
  for (int i = 0; i < 400; ++i) list.emplace_back("c" + std::to_string(i), "班级" + std::to_string(i));
  const Json reply = classes(list);
  answerClasses(fixture::Reply::json(reply).heldHalfway());
  ASSERT_NO_FATAL_FAILURE(signInByCode(userReply(75)));
  // The first rows, while the server still holds the second half of the reply.
  ASSERT_TRUE(app.advanceUntilText("班级0"));
  EXPECT_TRUE(app.showsText("班级1"));
  EXPECT_EQ(server.heldCount(), 1u);
  EXPECT_FALSE(app.showsText("班级列表加载失败"));

  server.releaseHeld();
  ASSERT_TRUE(app.advanceUntilNoRequests());
  EXPECT_TRUE(lastRowShows("班级399"));
  EXPECT_TRUE(app.showsText("班级0"));

  // The next reload, pulled down, shows the same whole list.
  answerClasses(fixture::Reply::json(reply));
  app.pan({{187, 150}, {187, 450}}, 1);
  ASSERT_TRUE(app.advanceUntil([&] { return classRequests() == 2; }));
  ASSERT_TRUE(app.advanceUntilNoRequests());
  EXPECT_TRUE(app.showsText("班级0"));
  EXPECT_TRUE(lastRowShows("班级399"));

  // A restart on the same data signs in from the stored session and shows the whole list again.
  app.stop();
  answer("PUT", "KLTUserService", "autoLogin",
         fixture::Reply::json({{"session_id", kSession}, {"phone", kPhone}, {"oid", kTeacher}, {"user_type", 75}}));
  ASSERT_TRUE(startApp());
  ASSERT_TRUE(waitUntil([&] { return !requestsTo("KLTUserService", "autoLogin").empty(); }));
  ASSERT_NO_FATAL_FAILURE(passLaunchFlow(false));
  ASSERT_TRUE(app.advanceUntilText("班级0"));
  ASSERT_TRUE(app.advanceUntilNoRequests());
  EXPECT_EQ(classRequests(), 3u);
  EXPECT_TRUE(lastRowShows("班级399"));
}

TEST_F(HomeLoadTest, A401WhileTheSplashShowsEndsOnTheSignInScreen) {
  answerClasses(fixture::Reply::json(classes({{"c1", "一年级一班"}})));
  ASSERT_NO_FATAL_FAILURE(signInByCode(userReply(75)));
  ASSERT_TRUE(app.advanceUntilText("一年级一班"));

  // The next start signs in from the stored session, and the class list it then asks for finds the session gone.
  app.stop();
  answer("PUT", "KLTUserService", "autoLogin",
         fixture::Reply::json({{"session_id", "S2e2e"}, {"phone", kPhone}, {"oid", kTeacher}, {"user_type", 75}}));
  answerClasses(fixture::Reply::json({{"error", "登录已过期，请重新登录"}}, 401));
  const auto before = requestsTo("KLTClassService", "getCurrentUserClassList").size();
  ASSERT_TRUE(startApp());
  ASSERT_TRUE(waitUntil([&] { return !requestsTo("KLTUserService", "autoLogin").empty(); }));
  ASSERT_NO_FATAL_FAILURE(passLaunchFlow(false));
  ASSERT_TRUE(app.advanceUntil([&] { return atStartScreen(); }));
  EXPECT_GT(requestsTo("KLTClassService", "getCurrentUserClassList").size(), before);
  // Well past the moment the sign-in's answer is passed on: still the sign-in, never the home.
  app.advance(3);
  EXPECT_TRUE(atStartScreen());
  EXPECT_FALSE(atHome());
  EXPECT_EQ(app.state().value("signedIn", true), false);
}

}  // namespace homeloadtest
}  // namespace e2e
