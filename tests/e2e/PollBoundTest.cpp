// A new-messages poll in the real executable whose reply passes the server's bound of 200 messages: a bad reply that
// stores and shows nothing. The next poll's reply within the bound is stored and shown, and after a restart on the
// same data it is still there.
#include "tests/e2e/E2eFixture.h"

namespace e2e {
namespace pollboundtest {

class PollBoundTest : public E2eTest {
 protected:
  static Json messages(int count) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i)
      list.push_back({{"oid", "m" + std::to_string(i)},
                      {"clazz_id", "c1"},
                      {"content", "通知第" + std::to_string(i) + "号"},
                      {"created_at", 1'767'225'000'000 - std::int64_t(i) * 1000},
                      {"send_user_id", "other"},
                      {"send_user_name", "周建国"},
                      {"confirm_status", 0},
                      {"message_show_type", 10}});
    return list;
  }
  void answerMessages(int count) {
    auto reply = fixture::Reply::json({{"messages", messages(count)}});
    if (count > 200) reply.breaksContract();
    answer("GET", "KLTMessageService", "get_clazz_messages", reply);
  }
  std::size_t polls() const { return requestsTo("KLTMessageService", "get_clazz_messages").size(); }
  std::size_t storedMessages() {
    auto rows = queryStore(app.storePath(), "SELECT COUNT(*) AS n FROM KLTMessageEntity");
    return rows.empty() || !rows.front()["n"] ? 0 : std::stoul(*rows.front()["n"]);
  }
};

TEST_F(PollBoundTest, AMessagePollPastTheServersBoundStoresNothingAndTheNextOneIsShown) {
  answer("GET", "KLTClassService", "getCurrentUserClassList",
         fixture::Reply::json({{"clazzs", Json::array({fixture::Reply::record(
                                              "class", {{"oid", "c1"}, {"clazz_name", "一年级一班"}})})}}));
  answerMessages(201);
  ASSERT_NO_FATAL_FAILURE(signInByCode(userReply(75)));
  ASSERT_TRUE(app.advanceUntilText("一年级一班"));
  ASSERT_TRUE(app.advanceUntil([&] { return polls() > 0; }, 10, std::chrono::seconds(60)));
  ASSERT_TRUE(app.advanceUntilNoRequests());
  EXPECT_EQ(storedMessages(), 0u);
  EXPECT_FALSE(app.showsText("通知第0号", false));

  // The next poll answers within the bound: its messages are stored and the class's row shows the newest.
  answerMessages(2);
  const auto before = polls();
  ASSERT_TRUE(app.advanceUntil([&] { return polls() > before; }, 10, std::chrono::seconds(120)));
  ASSERT_TRUE(app.advanceUntilText("通知第0号", false)) << testing::PrintToString(app.texts());
  ASSERT_TRUE(app.advanceUntilNoRequests());
  EXPECT_EQ(storedMessages(), 2u);

  // A restart on the same data shows it again, from the store.
  app.stop();
  answer("PUT", "KLTUserService", "autoLogin",
         fixture::Reply::json({{"session_id", kSession}, {"phone", kPhone}, {"oid", kTeacher}, {"user_type", 75}}));
  answerMessages(0);
  ASSERT_TRUE(startApp());
  ASSERT_NO_FATAL_FAILURE(passLaunchFlow(false));
  ASSERT_TRUE(app.advanceUntilText("通知第0号", false)) << testing::PrintToString(app.texts());
  ASSERT_TRUE(app.advanceUntilNoRequests());
  EXPECT_EQ(storedMessages(), 2u);
}

}  // namespace pollboundtest
}  // namespace e2e
