// Classes the teacher's running app learns of while it runs, in the real executable against the sandbox school
// service: 周建国 makes classes elsewhere and writes in them; 林晓雯 asks to join and he lets her in. Their messages
// reach her app with his answers, all at once, before her class list has the classes. Once she confirms the answers
// the classes show on her home, each badge counting every one of its messages once; and the same after the next
// polls and after a restart on the same data.
#include "tests/e2e/SandboxFixture.h"
#include "tests/e2e/ViewTree.h"

namespace e2e {
namespace sandboxnewclassunreadtest {

constexpr char kOtherTeacher[] = "13800000002";  // 周建国
constexpr int kMessages = 9;                     // a row's badge shows a count up to 9 ("N" from 10 on)

class SandboxNewClassUnreadTest : public SandboxTest {
 protected:
  static bool holdsText(const Json& node, const std::string& text) {
    if (node.value("text", "") == text) return true;
    for (const auto& child : node.value("children", Json::array()))
      if (holdsText(child, text)) return true;
    return false;
  }
  static std::string textsOf(const Json& node) {
    std::string texts = node.value("text", "");
    for (const auto& child : node.value("children", Json::array())) texts += textsOf(child);
    return texts;
  }
  // The unread badge's text on the home row of the class `name` ("" when the row has no badge); nothing while no row
  // shows the class.
  static std::optional<std::string> rowBadge(AppProcess& app, const std::string& name) {
    for (const auto& cell : nodesOfClass(app.tree(), "KLTHomeClassCell")) {
      if (!holdsText(cell, name)) continue;
      const auto badges = nodesOfClass(cell, "KPBadgeView");
      return badges.empty() ? "" : textsOf(badges.front());
    }
    return std::nullopt;
  }
  // The read records of the user's class in the app's store file, and their unread counts.
  static std::vector<std::string> storedUnread(AppProcess& app, const std::string& userId, const std::string& classId) {
    std::vector<std::string> counts;
    for (const auto& row : queryStore(app.storePath(), "SELECT unread_message_count FROM KLTReadEntity WHERE user_id = '" +
                                                           userId + "' AND clazz_id = '" + classId + "'"))
      counts.push_back(row.at("unread_message_count").value_or("-"));
    return counts;
  }
};

TEST_F(SandboxNewClassUnreadTest, MessagesThatCameBeforeTheClassListHadTheClassAreEachCountedOnce) {
  AppProcess& app = newApp();
  signInDemoTeacherToClassList(app);
  ASSERT_FALSE(HasFatalFailure());
  const std::string userId = sandbox.userIdOf(kDemoTeacher);
  const auto sessions = storedSessions(app);
  ASSERT_FALSE(sessions.empty());
  const std::string hers = sessions[0].at("session_id").value_or("");

  // 周建国 makes classes on his own phone and writes in each; she asks to join each as a teacher.
  const std::string his = sandbox.sessionOf(kOtherTeacher);
  struct Made {
    std::string name, id, request;
  };
  std::vector<Made> classes;
  std::vector<std::string> written;
  for (const char* name : {"六年级四班", "六年级五班", "六年级六班"}) {
    const Json made = sandbox
                          .apiPost("createClassV3", {{"session_id", his},
                                                     {"clazz_name", name},
                                                     {"school_id", "5c0000000000000000000001"},
                                                     {"school_name", "青石路实验小学"}})
                          .json();
    ASSERT_TRUE(made.is_object() && made.value("oid", Json()).is_string()) << made.dump();
    const std::string id = made["oid"].get<std::string>();
    const std::string number = std::to_string(made.value("clazz_number", std::int64_t{0}));
    for (int i = 0; i < kMessages; ++i)
      written.push_back(sandbox.postAs(kOtherTeacher, number, std::string(name) + "第" + std::to_string(i) + "条通知"));
    const auto asked = sandbox.apiPost("joinClass", {{"session_id", hers}, {"clazz_id", id}, {"user_type", "75"}});
    ASSERT_EQ(asked.status, 200) << asked.body;
    const auto requests = queryStore(sandbox.statePath(), "SELECT json_extract(body, '$.oid') AS id FROM docs WHERE "
                                                          "kind = 'join_requests' AND json_extract(body, '$.clazz_id') "
                                                          "= '" + id + "'");
    ASSERT_EQ(requests.size(), 1u);
    classes.push_back({name, id, requests[0].at("id").value_or("")});
  }
  ASSERT_EQ(std::count(written.begin(), written.end(), ""), 0);

  // He lets her in to all three at once. His answers bring the classes' messages to her running app.
  for (const auto& clazz : classes) {
    const auto answered = sandbox.apiSend(
        "PUT", "acceptOrRefuseJoinClass",
        {{"session_id", his}, {"clazz_id", clazz.id}, {"oid", clazz.request}, {"is_ok", "1"}});
    ASSERT_EQ(answered.status, 200) << answered.body;
  }
  ASSERT_TRUE(app.advanceUntil([&] { return storesMessages(app, userId, written); }));
  ASSERT_TRUE(app.advanceUntilText("知道了"));
  ASSERT_TRUE(app.advanceUntilNoRequests());
  for (const auto& clazz : classes) EXPECT_FALSE(rowBadge(app, clazz.name).has_value()) << "not in her list yet";

  // Confirmed, the answers reload her classes: each new class's row counts every one of its messages once.
  for (int tap = 0; tap < 3 && app.showsText("知道了"); ++tap) {
    ASSERT_TRUE(app.tapText("知道了"));
    ASSERT_TRUE(app.advanceUntilNoRequests());
    app.advance(1);
  }
  const auto expectCounted = [&] {
    for (const auto& clazz : classes) {
      SCOPED_TRACE(clazz.name);
      ASSERT_TRUE(app.advanceUntil([&] { return rowBadge(app, clazz.name).has_value(); })) << app.tree().dump();
      EXPECT_EQ(rowBadge(app, clazz.name), std::to_string(kMessages));
      EXPECT_EQ(storedUnread(app, userId, clazz.id), std::vector<std::string>{std::to_string(kMessages)});
    }
  };
  ASSERT_TRUE(app.advanceUntilNoRequests());
  expectCounted();

  // The same after the next polls, and after a restart on the same data.
  advancePastReloads(app);
  ASSERT_TRUE(app.advanceUntilNoRequests());
  expectCounted();
  restartApp(app);
  ASSERT_FALSE(HasFatalFailure());
  expectCounted();
}

}  // namespace sandboxnewclassunreadtest
}  // namespace e2e
