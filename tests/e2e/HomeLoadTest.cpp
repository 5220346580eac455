// The home's class list when the server fails it, in the real executable: the home says what failed (a reply past
// the body limit as a bad reply) and asks again from its button, and a 401 of a request made while the splash shows
// ends on the sign-in screen rather than on an empty home. A long list shows its first rows while the rest of its
// reply is on its way, and every row however its reply is cut into pieces; a reload that breaks shows nothing of its
// reply and leaves the rows and the notice list over them as they were.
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
  // `count` classes named `name` and their number, recorded as the server writes them for a member: three teachers and
  // a parent for each of 40 children, each with values of its own (some 6 KB a class).
  static Json memberClasses(std::size_t count, const std::string& name = "班级") {
    Json out = Json::array();
    for (std::size_t i = 0; i < count; ++i) {
      const std::string n = std::to_string(i);
      Json teachers = Json::array(), parents = Json::array();
      for (int k = 0; k < 3; ++k)
        teachers.push_back(fixture::Reply::record(
            "class_teacher", {{"oid", "t" + n + "-" + std::to_string(k)}, {"name", "老师" + n + "-" + std::to_string(k)},
                              {"phone", "1370" + std::to_string(1000000 + i * 10 + k)}, {"user_type", 75},
                              {"subject", "语文"}}));
      for (int k = 0; k < 40; ++k) {
        const std::string child = n + "-" + std::to_string(k);
        parents.push_back(fixture::Reply::record(
            "class_parent", {{"oid", "p" + child}, {"name", "家长" + child},
                             {"phone", "1390" + std::to_string(1000000 + i * 100 + k)}, {"user_type", 25},
                             {"student_id", "s" + child}, {"student_name", "学生" + child}, {"identity_name", "爸爸"}}));
      }
      out.push_back(fixture::Reply::record("class", {{"oid", "c" + n},
                                                     {"clazz_name", name + n},
                                                     {"school_name", "第" + n + "小学"},
                                                     {"join_status", 4},
                                                     {"teachers", teachers},
                                                     {"parents", parents}}));
    }
    return Json{{"clazzs", out}};
  }
  // The notice poll lists a join request to the class `clazzId`, which the server accepts answering.
  void answerJoinRequest(const std::string& text, const std::string& clazzId) {
    const Json request{{"oid", "n1"},
                       {"n_type", 2010},
                       {"n_text", text},
                       {"n_data", {{"clazz_id", clazzId}, {"apply_id", "a1"}}},
                       {"n_utype", 75},
                       {"created_at", 1'700'000'000'000}};
    answer("GET", "KLTSystemNoticeService", "get_system_notices",
           fixture::Reply::json({{"system_notices", Json::array({request})}}));
    answer("PUT", "KLTClassService", "acceptOrRefuseJoinClass", fixture::Reply::minimalFor("acceptOrRefuseJoinClass"));
  }
  void answerClasses(fixture::Reply reply) { answer("GET", "KLTClassService", "getCurrentUserClassList", reply); }
  // A class list of 65 MiB once inflated (of one long name, so that it travels gzip-compressed in some 65 KB): past
  // the app's limit of 64 MiB. The server checks a reply's body as written, here its gzip bytes; inflated, it is a
  // class list of the contract.
  // Its bytes are made once for the tests that send it, and the long name goes in after the list is written: 65 MiB
  // through the JSON writer cost seconds.
  static fixture::Reply pastTheLimit() {
    static const std::string gzipped = [] {
      const std::string marker = "\"name-of-65-MiB\"";
      std::string list = classes({{"c9", "name-of-65-MiB"}}).dump();
      list.replace(list.find(marker), marker.size(), "\"" + std::string(65u << 20, 'x') + "\"");
      return wire::gzip(list);
    }();
    auto reply = fixture::Reply::text(gzipped, 200, "application/json").withHeader("Content-Encoding", "gzip");
    reply.offContract = true;
    return reply;
  }
  // Switches the signed-in user's role from the menu (the server takes it).
  void switchRole(std::int64_t to) {
    answer("PUT", "KLTUserService", "chooseRole", fixture::Reply::json({{"user_type", to}}));
    app.tapAt(30, 42);
    ASSERT_TRUE(app.advanceUntil([&] { return app.showsText("当前身份：", false); }));
    app.advance(1);
    ASSERT_TRUE(app.tapText("切换身份"));
    ASSERT_TRUE(app.advanceUntilText(to == 25 ? "我是家长" : "我是老师"));
    app.advance(1);
    const auto before = requestsTo("KLTUserService", "chooseRole").size();
    ASSERT_TRUE(app.tapText(to == 25 ? "我是家长" : "我是老师"));
    ASSERT_TRUE(app.advanceUntil([&] { return requestsTo("KLTUserService", "chooseRole").size() > before; }));
  }
  std::size_t classRequests() const { return requestsTo("KLTClassService", "getCurrentUserClassList").size(); }
  // Starts the app again on the same data: it signs in from the stored session.
  void restartSignedIn() {
    answer("PUT", "KLTUserService", "autoLogin",
           fixture::Reply::json({{"session_id", kSession}, {"phone", kPhone}, {"oid", kTeacher}, {"user_type", 75}}));
    const auto before = requestsTo("KLTUserService", "autoLogin").size();
    ASSERT_TRUE(startApp());
    ASSERT_TRUE(waitUntil([&] { return requestsTo("KLTUserService", "autoLogin").size() > before; }));
    ASSERT_NO_FATAL_FAILURE(passLaunchFlow(false));
  }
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

// A server with no class for the teacher leaves the list out of its reply: the welcome page, as for an empty list,
// also when the app starts again on the same data over a stored list.
TEST_F(HomeLoadTest, AReplyWithoutTheListShowsTheWelcomePage) {
  answerClasses(fixture::Reply::json(Json::object()));
  ASSERT_NO_FATAL_FAILURE(signInByCode(userReply(75)));
  ASSERT_TRUE(app.advanceUntil([&] { return atHome(); }));
  ASSERT_TRUE(app.advanceUntilText("创建班级"));
  app.advance(5);
  EXPECT_TRUE(app.showsText("创建班级"));
  EXPECT_FALSE(app.showsText("班级列表加载失败"));

  answerClasses(fixture::Reply::json(classes({{"c1", "一年级一班"}})));
  ASSERT_NO_FATAL_FAILURE(restartSignedIn());
  ASSERT_TRUE(app.advanceUntilText("一年级一班"));
  answerClasses(fixture::Reply::json(Json::object()));
  ASSERT_NO_FATAL_FAILURE(restartSignedIn());
  ASSERT_TRUE(app.advanceUntilText("创建班级"));
  EXPECT_FALSE(app.showsText("一年级一班"));
  EXPECT_FALSE(app.showsText("班级列表加载失败"));
}

TEST_F(HomeLoadTest, AClassListPastTheBodyLimitIsToldAsABadReply) {
  answerClasses(pastTheLimit());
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

// A teacher who switches to the parent role and back, and whose class list is then refused past the limit, keeps the
// rows of the list loaded before, the failure told over them; so after a pull-down refused again. The next start on
// the same data holds no list (the classes are kept in memory only): its refused first load shows the failed state,
// whose button loads the list once the server serves it again.
TEST_F(HomeLoadTest, ARefusedListAfterARoleSwitchKeepsTheRowsLoadedBefore) {
  const auto list = fixture::Reply::json(classes({{"c1", "一年级一班"}, {"c2", "一年级二班"}}));
  answerClasses(list);
  answer("GET", "KLTStudentService", "getStudentNum", fixture::Reply::json(Json::object()));
  ASSERT_NO_FATAL_FAILURE(signInByCode(userReply(75)));
  ASSERT_TRUE(app.advanceUntilText("一年级二班"));
  ASSERT_NO_FATAL_FAILURE(switchRole(25));
  ASSERT_TRUE(app.advanceUntilText("欢迎来到班级", false));
  ASSERT_FALSE(app.showsText("一年级二班"));

  answerClasses(pastTheLimit());
  const auto asked = classRequests();
  ASSERT_NO_FATAL_FAILURE(switchRole(75));
  ASSERT_TRUE(app.advanceUntil([&] { return classRequests() > asked; }));
  ASSERT_TRUE(app.advanceUntilText("服务器返回的数据有误，请稍后再试"));
  EXPECT_TRUE(app.showsText("一年级一班"));
  EXPECT_TRUE(app.showsText("一年级二班"));
  EXPECT_FALSE(app.showsText("班级列表加载失败"));
  app.advance(3);  // the toast has gone; the rows stay
  EXPECT_TRUE(app.showsText("一年级二班"));
  EXPECT_FALSE(app.showsText("班级列表加载失败"));

  const auto before = classRequests();
  app.pan({{187, 150}, {187, 450}}, 1);
  ASSERT_TRUE(app.advanceUntil([&] { return classRequests() == before + 1; }));
  ASSERT_TRUE(app.advanceUntilText("服务器返回的数据有误，请稍后再试"));
  app.advance(3);
  EXPECT_TRUE(app.showsText("一年级一班")) << "after a refused reload";
  EXPECT_TRUE(app.showsText("一年级二班"));
  EXPECT_FALSE(app.showsText("班级列表加载失败"));

  ASSERT_NO_FATAL_FAILURE(restartSignedIn());
  ASSERT_TRUE(app.advanceUntilText("班级列表加载失败"));
  EXPECT_FALSE(app.showsText("一年级二班"));
  answerClasses(list);
  ASSERT_TRUE(app.tapText("重新加载"));
  ASSERT_TRUE(app.advanceUntilText("一年级二班"));
  EXPECT_FALSE(app.showsText("班级列表加载失败"));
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

// A first class list that reaches the app in pieces, however they are cut and spaced, shows every class: the last
// row is there at the end of the list, also after a restart that loads it the same way.
TEST_F(HomeLoadTest, AFirstClassListSentInPiecesShowsEveryClass) {
  const std::string reply = memberClasses(300).dump();
  // As sent, not compressed (a length of its own), so that the pieces are what the app reads.
  const auto plain = [&] {
    return fixture::Reply::text(reply, 200, "application/json").withHeader("Content-Length", std::to_string(reply.size()));
  };
  const struct {
    const char* name;
    fixture::Reply reply;
  } cases[] = {
      {"two pieces 1.2 s apart", plain().inPieces(2, 1200ms)},
      {"20 pieces 50 ms apart", plain().inPieces(20, 50ms)},
      {"20 compressed pieces 50 ms apart", fixture::Reply::text(reply, 200, "application/json").inPieces(20, 50ms)},
  };
  bool first = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answerClasses(c.reply);
    if (first) {
      ASSERT_NO_FATAL_FAILURE(signInByCode(userReply(75)));
    } else {
      app.stop();
      ASSERT_NO_FATAL_FAILURE(restartSignedIn());
    }
    first = false;
    ASSERT_TRUE(app.advanceUntilText("班级0"));
    ASSERT_TRUE(app.advanceUntilNoRequests());
    EXPECT_TRUE(lastRowShows("班级299"));
  }
}

// A reload whose reply breaks part-way never shows a row of it: the rows shown stay as they were, and the notice list
// stays over them, so that a join request that comes afterwards shows and its button answers it (not the class row
// beneath).
TEST_F(HomeLoadTest, AReloadThatBreaksShowsNoneOfItsRowsAndKeepsTheNoticesOnTop) {
  std::vector<std::pair<std::string, std::string>> list, other;
  for (int i = 0; i < 300; ++i) {
    list.emplace_back("c" + std::to_string(i), "班级" + std::to_string(i));
    other.emplace_back("n" + std::to_string(i), "新班级" + std::to_string(i));
  }
  answerClasses(fixture::Reply::json(classes(list)));
  ASSERT_NO_FATAL_FAILURE(signInByCode(userReply(75)));
  ASSERT_TRUE(app.advanceUntilText("班级0"));
  ASSERT_TRUE(app.advanceUntilNoRequests());

  const std::string otherText = classes(other).dump();
  // Bytes 10 to 1 from the end of a gzip stream are its check value: wrong there, the text inflates whole but does
  // not check.
  std::string lyingGzip = wire::gzip(otherText);
  lyingGzip[lyingGzip.size() - 6] = static_cast<char>(lyingGzip[lyingGzip.size() - 6] ^ 0x5a);
  const struct {
    const char* name;
    fixture::Reply reply;
  } breaks[] = {
      {"cut", fixture::Reply::json(classes(other)).inPieces(20, 50ms).cutAt(0.7)},
      {"reset", fixture::Reply::json(classes(other)).inPieces(20, 50ms).cutAt(0.7, true)},
      {"bad text near its end",
       fixture::Reply::text(otherText.substr(0, otherText.size() - 40) + "\\x" + otherText.substr(otherText.size() - 40),
                            200, "application/json")
           .inPieces(20, 50ms)
           .breaksContract()},
      {"a gzip check that lies", fixture::Reply::text(lyingGzip, 200, "application/json")
                                     .withHeader("Content-Encoding", "gzip")
                                     .inPieces(20, 50ms)
                                     .breaksContract()},
  };
  for (const auto& bad : breaks) {
    SCOPED_TRACE(bad.name);
    answerClasses(bad.reply);
    const auto before = classRequests();
    app.pan({{187, 150}, {187, 450}}, 1);
    ASSERT_TRUE(app.advanceUntil([&] { return classRequests() == before + 1; }));
    // Watched as the reply arrives and breaks, and for two seconds of the app's clock after.
    bool brokenRowShown = false;
    const auto watch = [&] { brokenRowShown = brokenRowShown || app.showsText("新班级0"); };
    EXPECT_TRUE(app.waitFor([&] {
      watch();
      return app.state().value("requestsInFlight", -1) == 0;
    }));
    for (int i = 0; i < 20; ++i) {
      app.advance(0.1);
      watch();
    }
    EXPECT_FALSE(brokenRowShown);
    EXPECT_TRUE(app.showsText("班级0"));
  }

  // A join request that comes now shows over the class rows, and its button answers it.
  constexpr char kRequest[] = "张爸爸申请让孩子张小明加入班级0";
  answerJoinRequest(kRequest, "c0");
  const auto polls = requestsTo("KLTSystemNoticeService", "get_system_notices").size();
  ASSERT_TRUE(app.advanceUntil(
      [&] { return requestsTo("KLTSystemNoticeService", "get_system_notices").size() > polls; }, 10, 60s));
  ASSERT_TRUE(app.advanceUntilText(kRequest));
  ASSERT_TRUE(app.advanceUntilNoRequests());
  ASSERT_TRUE(app.tapText("同意"));
  EXPECT_TRUE(app.advanceUntil([&] { return !requestsTo("KLTClassService", "acceptOrRefuseJoinClass").empty(); }));
  EXPECT_TRUE(atHome()) << "the tap opened a class";
}

// The failed state of a first class list is reachable while join requests are listed over the home: its 重新加载
// asks again and the classes show, the requests still over them.
TEST_F(HomeLoadTest, TheRetryOfAFailedFirstListIsReachableUnderTheJoinRequests) {
  constexpr char kRequest[] = "张爸爸申请让孩子张小明加入一年级一班";
  answerJoinRequest(kRequest, "c1");
  answerClasses(fixture::Reply::json({{"error", ""}}, 500));
  ASSERT_NO_FATAL_FAILURE(signInByCode(userReply(75)));
  ASSERT_TRUE(app.advanceUntilText("班级列表加载失败"));
  ASSERT_TRUE(app.advanceUntilText(kRequest));
  ASSERT_TRUE(app.advanceUntilNoRequests());

  answerClasses(fixture::Reply::json(classes({{"c1", "一年级一班"}, {"c2", "一年级二班"}})));
  const auto before = classRequests();
  ASSERT_TRUE(app.tapText("重新加载"));
  ASSERT_TRUE(app.advanceUntil([&] { return classRequests() == before + 1; })) << "the tap did not reach the button";
  ASSERT_TRUE(app.advanceUntilText("一年级二班"));
  EXPECT_FALSE(app.showsText("班级列表加载失败"));
  // The request is still listed, over the classes: its button answers it.
  ASSERT_TRUE(app.advanceUntilNoRequests());
  ASSERT_TRUE(app.tapText("同意"));
  EXPECT_TRUE(app.advanceUntil([&] { return !requestsTo("KLTClassService", "acceptOrRefuseJoinClass").empty(); }));
  EXPECT_TRUE(atHome());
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
