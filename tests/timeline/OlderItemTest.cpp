// The older row item that tip rows derive from: its extra-information requests at most once in 120 s, what their
// replies store (only a reply that lists the message changes it), and clearMemory letting go of the record and
// the actions.
#include <gtest/gtest.h>

#include <cmath>

#include "CardsFixture.h"
#include "timeline/KLTMessageTipCell.h"

namespace olderitemtest {

using namespace cardstest;

const std::string kComments = "/api/get_comments";
const std::string kViews = "/api/get_clazz_message_view";

class OlderItemTest : public CardsTest {
 protected:
  void SetUp() override {
    CardsTest::SetUp();
    signIn(kParent);
  }
  static Json comment(const std::string& oid, const std::string& messageId, const std::string& content) {
    return fixture::Reply::record("comment", {{"oid", oid}, {"message_id", messageId}, {"content", content}});
  }
  // Answers `path` with `body`; entries of "messages" without an "oid" name the message asked for.
  void route(const std::string& path, const Json& body, bool broken = false) {
    server.route("*", path, namingMessages(body, 200, broken));
  }
  // Waits for the replies and the store's updates.
  void finish() {
    settle();
    dispatch::drain();
  }
};

TEST_F(OlderItemTest, ExtraInformationGoesOutOnceIn120Seconds) {
  server.route("*", kComments, fixture::Reply::minimalFor("get_comments"));
  server.route("*", kViews, fixture::Reply::minimalFor("get_clazz_message_view"));
  auto stored = storeMessage({});
  KLTMessageTipItem item;
  item.setDatasource(views::DataRecord(stored));
  const auto counts = [&] { return std::make_pair(requestsTo(kComments).size(), requestsTo(kViews).size()); };
  using Counts = std::pair<std::size_t, std::size_t>;
  const Counts asked{1, 1};

  // The first call asks; a second one at once and one just inside the limit ask nothing. Exactly 120 s after the
  // last request both go again. (Each wait for the replies moves the clock on a little, so the two limits are
  // tried on two rows.)
  const auto askedAt = [](const KLTMessageItem& row) { return std::llround(*row.latestDate() * 1000); };
  const auto moveTo = [&](const KLTMessageItem& row, std::int64_t sinceMs) {
    screen->advance(static_cast<double>(askedAt(row) + sinceMs - foundation::Clock::nowMs()) / 1000.0);
    return foundation::Clock::nowMs() - askedAt(row);
  };
  const auto nowMs = foundation::Clock::nowMs();
  item.requestMessageExtraInfo();
  item.requestMessageExtraInfo();
  finish();
  EXPECT_EQ(counts(), asked);
  ASSERT_TRUE(item.latestDate());
  EXPECT_EQ(askedAt(item), nowMs);
  EXPECT_EQ(requestsTo(kComments).front().queryItem("message_ids"), stored->oid());
  EXPECT_EQ(requestsTo(kViews).front().queryItem("message_ids"), stored->oid());
  ASSERT_EQ(moveTo(item, 119'999), 119'999);
  item.requestMessageExtraInfo();
  finish();
  EXPECT_EQ(counts(), asked);

  KLTMessageTipItem later;
  later.setDatasource(views::DataRecord(stored));
  later.requestMessageExtraInfo();
  finish();
  EXPECT_EQ(counts(), Counts(2, 2));
  ASSERT_EQ(moveTo(later, 120'000), 120'000);
  later.requestMessageExtraInfo();
  finish();
  EXPECT_EQ(counts(), Counts(3, 3));

  // A tip row's record is a text: there is no message to ask about.
  server.clearRequests();
  KLTMessageTipItem tip;
  tip.setDatasource("下拉可以查看更早的班级消息");
  tip.requestMessageExtraInfo();
  finish();
  EXPECT_EQ(counts(), Counts(0, 0));
  EXPECT_FALSE(tip.latestDate());
}

TEST_F(OlderItemTest, OnlyARepliesListingOfTheMessageChangesWhatIsStored) {
  auto stored = storeMessage({{"look_student_count", 3}});
  const std::string oid = *stored->oid();
  KLTMessageTipItem item;
  item.setDatasource(views::DataRecord(stored));
  const Json kept = Json::array({comment("k1", oid, "好的")});
  route(kComments, Json{{"messages", Json::array({{{"comments", kept}}})}});
  route(kViews, Json{{"messages", Json::array({{{"look_student_count", 5}}})}});
  item.requestMessageComments();
  item.requestMessageViews();
  finish();
  ASSERT_EQ(stored->comments(), kept);
  ASSERT_EQ(stored->look_student_count(), 5);

  // Replies that do not list this message say nothing about it: its comments and count stay.
  struct Case {
    const char* name;
    Json comments, views;
    bool broken;
  };
  const std::vector<Case> cases = {
      {"another message listed", Json{{"messages", Json::array({{{"oid", "m99"}, {"comments", Json::array()}}})}},
       Json{{"messages", Json::array({{{"oid", "m99"}, {"look_student_count", 9}}})}}, true},
      {"no messages", Json::object(), Json::object(), true},
      {"empty messages", Json{{"messages", Json::array()}}, Json{{"messages", Json::array()}}, false},
      {"listed without its fields", Json{{"messages", Json::array({Json::object()})}},
       Json{{"messages", Json::array({Json::object()})}}, true},
      {"null fields", Json{{"messages", Json::array({{{"comments", nullptr}}})}},
       Json{{"messages", Json::array({{{"look_student_count", nullptr}}})}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    route(kComments, c.comments, c.broken);
    route(kViews, c.views, c.broken);
    item.requestMessageComments();
    item.requestMessageViews();
    finish();
    EXPECT_EQ(stored->comments(), kept);
    EXPECT_EQ(stored->look_student_count(), 5);
  }
  // Failures change nothing either.
  server.route("*", kComments, fixture::Reply::json(Json{{"error", "busy"}}, 500));
  server.route("*", kViews, fixture::Reply::json(Json{{"error", "busy"}}, 500));
  item.requestMessageComments();
  item.requestMessageViews();
  finish();
  EXPECT_EQ(stored->comments(), kept);
  EXPECT_EQ(stored->look_student_count(), 5);

  // Listed with no comments, the message has none left.
  route(kComments, Json{{"messages", Json::array({{{"comments", Json::array()}}})}});
  item.requestMessageComments();
  finish();
  EXPECT_EQ(stored->comments(), std::nullopt);
}

TEST_F(OlderItemTest, ClearMemoryLetsGoOfTheRecordAndEveryAction) {
  KLTMessageTipItem item;
  auto stored = storeMessage({});
  item.setDatasource(views::DataRecord(stored));
  item.setMessageType(3);
  item.setIsCommentExpand(true);
  // Each action holds something, as a card's handler would hold what it shows.
  auto held = std::make_shared<int>(0);
  std::vector<KLTMessageItem::Action*> actions = {
      &item.onCommentClickHandler,     &item.onCommentAtClickHandler, &item.onCommentNameClickHandler,
      &item.onCommentLongPressHandler, &item.onMessageResendHandler,  &item.onMessageLongPressHandler,
      &item.onHeaderClickHandler,      &item.onResendClickHandler,    &item.onMessageTypeChangeHandler,
  };
  for (auto* action : actions) *action = [held] {};
  ASSERT_EQ(held.use_count(), 10);

  item.clearMemory();
  EXPECT_TRUE(item.datasource().isEmpty());
  for (std::size_t i = 0; i < actions.size(); ++i) EXPECT_FALSE(*actions[i]) << i;
  EXPECT_EQ(held.use_count(), 1);
  // The stored-only values stay as they were.
  EXPECT_EQ(item.messageType(), 3);
  EXPECT_TRUE(item.isCommentExpand());
}

}  // namespace olderitemtest
