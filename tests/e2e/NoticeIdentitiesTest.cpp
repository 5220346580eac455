// A stored join request in the real executable when a later notice poll names its class and request by numbers: the
// stored request keeps its ids, in the store file and on the home, and 同意 answers it at the server.
#include "tests/e2e/E2eFixture.h"

namespace e2e {
namespace noticeidentitiestest {

class NoticeIdentitiesTest : public E2eTest {
 protected:
  static constexpr char kRequest[] = "张爸爸申请让孩子张小明加入一年级一班";

  static Json joinRequest(const Json& data) {
    return Json{{"oid", "n1"},        {"n_type", 2010},    {"n_text", kRequest},
                {"n_data", data},     {"n_utype", 75},     {"created_at", 1'700'000'000'000}};
  }
  void answerNotices(const Json& data, bool broken) {
    auto reply = fixture::Reply::json({{"system_notices", Json::array({joinRequest(data)})}});
    if (broken) reply.breaksContract();
    answer("GET", "KLTSystemNoticeService", "get_system_notices", reply);
  }
  std::optional<std::string> storedData() {
    auto rows = queryStore(app.storePath(), "SELECT n_data FROM KLTSystemNoticeEntity WHERE oid = 'n1'");
    return rows.empty() ? std::nullopt : rows.front()["n_data"];
  }
};

TEST_F(NoticeIdentitiesTest, APollWithNumericIdsLeavesTheStoredJoinRequestAnswerable) {
  answer("GET", "KLTClassService", "getCurrentUserClassList",
         fixture::Reply::json({{"clazzs", Json::array({fixture::Reply::record(
                                              "class", {{"oid", "c1"}, {"clazz_name", "一年级一班"}, {"join_status", 4}})})}}));
  answer("PUT", "KLTClassService", "acceptOrRefuseJoinClass", fixture::Reply::minimalFor("acceptOrRefuseJoinClass"));
  answerNotices({{"clazz_id", "c1"}, {"apply_id", "a1"}}, false);
  ASSERT_NO_FATAL_FAILURE(signInByCode(userReply(75)));
  ASSERT_TRUE(app.advanceUntilText(kRequest));
  ASSERT_TRUE(app.advanceUntilNoRequests());
  const auto good = storedData();
  ASSERT_TRUE(good);

  // The next poll names the class and the request by numbers: the stored request keeps its texts.
  answerNotices({{"clazz_id", 1}, {"apply_id", 2}}, true);
  const auto polls = requestsTo("KLTSystemNoticeService", "get_system_notices").size();
  ASSERT_TRUE(app.advanceUntil(
      [&] { return requestsTo("KLTSystemNoticeService", "get_system_notices").size() > polls; }, 10, 60s));
  ASSERT_TRUE(app.advanceUntilNoRequests());
  EXPECT_EQ(storedData(), good);
  ASSERT_TRUE(app.showsText(kRequest));

  ASSERT_TRUE(app.tapText("同意"));
  ASSERT_TRUE(app.advanceUntil([&] { return !requestsTo("KLTClassService", "acceptOrRefuseJoinClass").empty(); }))
      << testing::PrintToString(app.texts());
  const auto sent = requestsTo("KLTClassService", "acceptOrRefuseJoinClass").front();
  EXPECT_EQ(sent.field("clazz_id"), "c1");
  EXPECT_EQ(sent.field("oid"), "a1");
  ASSERT_TRUE(app.advanceUntilNoRequests());
  EXPECT_TRUE(app.advanceUntil([&] { return !app.showsText(kRequest); }));
  EXPECT_FALSE(app.showsText("这条入班申请缺少班级或申请信息，无法处理，已从列表中移除。"));
}

}  // namespace noticeidentitiestest
}  // namespace e2e
