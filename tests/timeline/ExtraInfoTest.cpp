// The message manager's extra information against the fixture server (request fields, what is stored, errors,
// argument checks, one request per subscription), and the footer's and comment part's loads: their 120-second
// throttles, the viewed mark only for a child, and nothing for a message that is not sent yet.
#include <gtest/gtest.h>

#include "CardsFixture.h"
#include "cards/KLTMessageCommentItem.h"
#include "cards/KLTMessageFooterCard.h"
#include "msgservice/KLTMessageManager.h"
#include "store/KLTDatabase.h"

namespace extrainfotest {

using namespace cardstest;

// The same constants serve for setting an answer and for counting requests, so a count cannot look
// at a path other than the one that was answered.
const std::string kComments = "/api/get_comments";
const std::string kViews = "/api/get_clazz_message_view";
const std::string kLook = "/api/message_is_look";
const std::string kIsConfirm = "/api/get_message_is_confirm";
const std::string kConfirmData = "/api/get_message_confirm_data";
const std::string kConfirm = "/api/confirm_clazz_messages";

// Wraps the fields of a single message in the list form that these replies use; the reply to a
// confirmation is a flat object and does without it.
Json reply(const Json& first) { return Json{{"messages", Json::array({first})}}; }

// Two levels are tested here. The manager's operations are called directly: each gives back an
// optional signal, which is empty when the arguments rule out a request, and run() subscribes to
// it and collects what comes. The footer and comment parts are reached through rows placed on the
// screen, where placing a row or calling loadExtraInfo() starts the loads and the screen's clock
// decides whether one is due. In both cases the result is read from the stored message and from
// the requests the fixture server has recorded.
class ExtraInfoTest : public CardsTest {
 protected:
  void SetUp() override {
    CardsTest::SetUp();
    signIn(kParent);
    messages = container->get<KLTMessageManager>();
  }
  void TearDown() override {
    // The manager is let go before the base fixture takes down the container it came from.
    messages.reset();
    CardsTest::TearDown();
  }
  // Answers `path` with `body` (see namingMessages).
  void route(const std::string& path, const Json& body, int status = 200, bool broken = false) {
    // The answer is given for any HTTP method, so a wrong method does not fail here; the tests
    // check it on the recorded request. A later call for the same path replaces the answer. The
    // last flag marks a reply that departs from the contract on purpose.
    server.route("*", path, namingMessages(body, status, broken));
  }
  // Subscribes, waits for the value or the error, and returns what came.
  struct Outcome {
    std::vector<Json> values;
    std::optional<foundation::Error> error;
    bool completed = false;
  };
  // An empty signal gives an empty outcome at once, so a caller that expects a request has to
  // check the number of values. After the first value or error the wait goes on until things
  // settle, so that a second value or a completion would be seen too. The subscription is disposed
  // before returning because its callbacks write to the local outcome and the signal does not end
  // by itself.
  Outcome run(const std::optional<rx::Signal<Json>>& signal) {
    Outcome out;
    if (!signal) return out;
    auto sub = signal->subscribe([&](const Json& v) { out.values.push_back(v); },
                                 [&](const foundation::Error& e) { out.error = e; }, [&] { out.completed = true; });
    waitUntil([&] { return !out.values.empty() || out.error; });
    settle();
    sub.dispose();
    return out;
  }
  template <class Part>
  std::shared_ptr<Part> partOf(const std::shared_ptr<KLTBaseMessageItem>& row) {
    // The first part of the wanted type is taken; a row without one gives null.
    for (const auto& part : row->subItems())
      if (auto found = std::dynamic_pointer_cast<Part>(part)) return found;
    return nullptr;
  }

  std::shared_ptr<KLTMessageManager> messages;
};

TEST_F(ExtraInfoTest, EachOperationSendsItsFieldsAndStoresWhatTheReplyCarries) {
  // All cases work on this one message in the order listed, so what one stores is there for the
  // next: the view count is 5 after the first case and 6 after the viewed mark.
  auto message = storeMessage({{"oid", "m7"}, {"clazz_id", "c3"}});
  route(kViews, reply({{"look_student_count", 5}}));
  route(kLook, reply({{"look_count", 6}}));
  route(kIsConfirm, reply({{"message_confirm_status", 2}}));
  const Json waiting{{"student_id", "s1"}, {"student_name", "小明"}, {"message_confirm_status", 0}, {"look_status", false}};
  route(kConfirmData, reply({{"confirm_students", Json::array({waiting})}}));
  // Here the reply is the confirmation itself, without a list of messages. Its status 1 is stored
  // under the student named in the request, as the reply names none.
  route(kConfirm, Json{{"oid", "m7"}, {"clazz_id", "c3"}, {"send_user_id", "t1"}, {"send_user_name", "林晓雯"},
                       {"created_at", 1'767'225'000'000}, {"confirm_status", 1}, {"message_show_type", 10}});

  struct Case {
    const char* name;
    std::function<std::optional<rx::Signal<Json>>()> call;
    std::string method, path;
    // A value of nullopt means that the request must not carry the field: a confirmation without
    // text leaves confirm_message out and does not send it empty.
    std::vector<std::pair<std::string, std::optional<std::string>>> fields;
    std::function<void()> check;
  } cases[] = {
      {"views", [&] { return messages->loadMessageLooks(message); }, "GET", kViews, {{"message_ids", "m7"}},
       [&] { EXPECT_EQ(message->look_student_count(), 5); }},
      {"viewed mark", [&] { return messages->sendMessageLook(message, std::string("s1")); }, "PUT", kLook,
       {{"message_ids", "m7"}, {"student_id", "s1"}},
       [&] {
         EXPECT_EQ(message->look_student_count(), 6);
         EXPECT_EQ(message->look_student_ids(), Json::array({"s1"}));
       }},
      {"confirm status", [&] { return messages->loadMessageConfirmStatus(message, std::string("s1")); }, "GET",
       kIsConfirm, {{"message_ids", "m7"}, {"student_id", "s1"}},
       [&] { EXPECT_EQ(message->messageConfirmInfoByStudentId(std::string("s1")), 2); }},
      {"confirm list", [&] { return messages->loadMessageConfirmInfo(message); }, "GET", kConfirmData,
       {{"message_ids", "m7"}},
       [&] { EXPECT_EQ(message->confirm_students(), Json::array({waiting})); }},
      {"confirm without text", [&] { return messages->sendMessageConfirm(message, std::string("s2"), std::nullopt); },
       "PUT", kConfirm,
       {{"clazz_id", "c3"}, {"message_id", "m7"}, {"student_id", "s2"}, {"confirm_message", std::nullopt}},
       [&] { EXPECT_EQ(message->messageConfirmInfoByStudentId(std::string("s2")), 1); }},
      {"confirm with text", [&] { return messages->sendMessageConfirm(message, std::string("s3"), "收到"); }, "PUT",
       kConfirm, {{"confirm_message", "收到"}}, [] {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Two cases go to the same confirmation path, so the record is emptied to let each find
    // exactly one request.
    server.clearRequests();
    auto out = run(c.call());
    ASSERT_EQ(out.values.size(), 1u);
    // The signal delivers its value and stays open, so code that waits for completion would wait
    // in vain.
    EXPECT_FALSE(out.completed);
    ASSERT_EQ(requestsTo(c.path).size(), 1u);
    const auto request = requestsTo(c.path).front();
    EXPECT_EQ(request.method, c.method);
    for (const auto& [name, value] : c.fields) {
      SCOPED_TRACE(name);
      // A GET carries its fields in the query, a PUT in its body, so they are read from different
      // places.
      EXPECT_EQ(c.method == "GET" ? request.queryItem(name) : request.field(name), value);
    }
    c.check();
  }
}

TEST_F(ExtraInfoTest, ArgumentChecksSendNothing) {
  // The message is set up so that each check has something to refuse: s1 has already viewed it, s1
  // and s2 have status 1 and 2, s3 has 0, s4 is unknown, and the only child in the confirmation
  // list has confirmed.
  auto message = storeMessage({{"look_student_ids", Json::array({"s1"})},
                               {"message_confirm_info", {{"s1", 1}, {"s2", 2}, {"s3", 0}}},
                               {"confirm_students", Json::array({Json{{"message_confirm_status", 1}}})}});
  // A refused call gives no signal at all, not one that fails, so callers must test the result
  // before they subscribe.
  EXPECT_FALSE(messages->loadMessageComments(nullptr));
  EXPECT_FALSE(messages->loadMessageLooks(nullptr));
  EXPECT_FALSE(messages->sendMessageLook(message, std::string("s1")));  // already viewed
  EXPECT_FALSE(messages->sendMessageLook(message, std::string("")));
  EXPECT_FALSE(messages->sendMessageLook(message, std::nullopt));
  // Status 1 and status 2 both count as settled and are not asked for again. Status 0 and a
  // missing entry still are, as the calls for s3 and s4 show.
  EXPECT_FALSE(messages->loadMessageConfirmStatus(message, std::string("s1")));
  EXPECT_FALSE(messages->loadMessageConfirmStatus(message, std::string("s2")));
  EXPECT_TRUE(messages->loadMessageConfirmStatus(message, std::string("s3")));
  EXPECT_TRUE(messages->loadMessageConfirmStatus(message, std::string("s4")));
  EXPECT_FALSE(messages->loadMessageConfirmInfo(message));  // everyone counted has confirmed
  EXPECT_FALSE(messages->sendMessageConfirm(message, std::string(""), "x"));
  settle();
  // The calls for s3 and s4 did return signals, but nobody subscribed to them, and creating a
  // signal sends nothing.
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(ExtraInfoTest, AMessageWithoutAViewerListGetsTheMarkOnceAndTheChildOnce) {
  auto message = storeMessage({});
  // The list is absent here, not empty, so the mark has to create it before it can add the child.
  ASSERT_FALSE(message->look_student_ids());
  route(kLook, reply({{"look_count", 1}}));
  auto out = run(messages->sendMessageLook(message, std::string("s1")));
  ASSERT_EQ(out.values.size(), 1u);
  EXPECT_EQ(message->look_student_ids(), Json::array({"s1"}));
  // The first mark has put s1 into the stored list, and that list is what stops a second request.
  EXPECT_FALSE(messages->sendMessageLook(message, std::string("s1")));
  EXPECT_EQ(requestsTo(kLook).size(), 1u);
}

TEST_F(ExtraInfoTest, CommentsAreUpsertedByIdOlderOnesKeptAndAReplyThatSaysNoneClears) {
  auto message = storeMessage({{"oid", "m9"}});
  auto oids = [&] {
    std::vector<std::string> out;
    for (const auto& c : message->commentList()) out.push_back(c->oid().value_or(""));
    return out;
  };
  const auto comment = [](const char* oid, const char* content, std::int64_t at) {
    return Json{{"oid", oid}, {"message_id", "m9"}, {"content", content}, {"created_at", at},
                {"from_user_id", "p1"}, {"from_user_name", "王丽华"}};
  };
  // The two times differ so that the order k1, k2 is settled by created_at as well as by the
  // reply.
  const Json a = comment("k1", "好的", 1), b = comment("k2", "收到", 2);
  route(kComments, reply({{"comments", Json::array({a, b})}}));
  run(messages->loadMessageComments(message));
  EXPECT_EQ(oids(), (std::vector<std::string>{"k1", "k2"}));
  EXPECT_EQ(requestsTo(kComments).front().queryItem("message_ids"), "m9");
  EXPECT_FALSE(requestsTo(kComments).front().queryItem("created_at"));

  Json changed = a;
  changed["content"] = "好的，谢谢";
  // Only k1 comes back, with a new text. It is matched by its oid and rewritten, so there is no
  // third comment.
  route(kComments, reply({{"comments", Json::array({changed})}}));
  run(messages->loadMessageComments(message));
  EXPECT_EQ(oids(), (std::vector<std::string>{"k1", "k2"}));  // k2 is kept
  EXPECT_EQ(message->commentList().front()->content(), "好的，谢谢");

  // A reply that lists no message, or the message without comments, says it has none: they all go. One whose list
  // is of another kind says nothing about them: they all stay.
  struct Case {
    const char* name;
    Json body;
    bool clears;
  } cases[] = {
      {"no messages", Json::object(), true},
      {"null messages", Json{{"messages", nullptr}}, true},
      {"empty messages", Json{{"messages", Json::array()}}, true},
      {"a message without comments", reply(Json{{"oid", "m9"}}), true},
      {"null comments", reply({{"comments", nullptr}}), true},
      {"no comments", reply({{"comments", Json::array()}}), true},
      {"messages not a list", Json{{"messages", "m9"}}, false},
      {"a message that is no dictionary", Json{{"messages", Json::array({"m9"})}}, false},
      {"comments not a list", reply({{"comments", "k1"}}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both comments are loaded again for every case, since a case that clears would leave the next
    // one nothing to lose.
    route(kComments, reply({{"comments", Json::array({a, b})}}));
    run(messages->loadMessageComments(message));
    ASSERT_EQ(oids(), (std::vector<std::string>{"k1", "k2"}));
    route(kComments, c.body, 200, !c.clears);  // what says nothing is off the contract
    auto out = run(messages->loadMessageComments(message));
    // The subscriber gets a value even for a malformed reply, so a value alone does not mean that
    // anything was stored.
    EXPECT_EQ(out.values.size(), 1u);
    EXPECT_EQ(oids(), (c.clears ? std::vector<std::string>{} : std::vector<std::string>{"k1", "k2"}));
    // Clearing unsets the field; it does not leave an empty list behind.
    EXPECT_EQ(message->comments().has_value(), !c.clears);
    // The two outcomes can be told apart from the reply alone: an empty list of ids means that
    // there are no comments, and no list means that the reply says nothing about them.
    const auto listed = KLTMessageManager::repliedCommentIds(out.values.front());
    ASSERT_EQ(listed.has_value(), c.clears);
    EXPECT_TRUE(!listed || listed->empty());
  }
}

// A load of more comments than the store saves at once is written in one block: the store saves once for it.
TEST_F(ExtraInfoTest, ALongCommentListIsStoredWithOneSave) {
  auto message = storeMessage({{"oid", "m9"}});
  Json list = Json::array();
  for (int i = 0; i < 600; ++i) {
    // Each comment is one millisecond later than the one before, so the order of the list is also
    // the order in time.
    list.push_back(Json{{"oid", "k" + std::to_string(i)}, {"message_id", "m9"}, {"content", "第" + std::to_string(i)},
                        {"created_at", 1'767'225'000'000 + i}, {"from_user_id", "p1"}, {"from_user_name", "王丽华"}});
  }
  route(kComments, reply({{"comments", list}}));
  auto store = KPHelper::storage();
  ASSERT_TRUE(store);
  // Storing the message may itself cause a save. It has to be over before the count is taken, or
  // it would be added to the one under test.
  settle();
  const auto saves = store->saveCount();
  run(messages->loadMessageComments(message));
  // The save may come after the value has been delivered, so the test waits for the count to rise
  // before it compares it with exactly one more.
  ASSERT_TRUE(waitUntil([&] { return store->saveCount() > saves; }));
  EXPECT_EQ(store->saveCount(), saves + 1);
  EXPECT_EQ(message->commentList().size(), 600u);
  // The reply's list is kept on the message as it came, beside the 600 stored comments and the
  // count used for the preview; the three must agree.
  EXPECT_EQ(message->comments(), list);
  EXPECT_EQ(message->commentPreview().count, 600u);
}

TEST_F(ExtraInfoTest, ErrorsStoreNothingAndEachSubscriptionIsARequest) {
  auto message = storeMessage({{"look_student_count", 3}});
  route(kViews, Json{{"error", "busy"}}, 500);
  // An HTTP error arrives as the signal's error and without a value, unlike a malformed reply,
  // which arrives as a value.
  auto failed = run(messages->loadMessageLooks(message));
  EXPECT_TRUE(failed.error);
  EXPECT_TRUE(failed.values.empty());
  EXPECT_EQ(message->look_student_count(), 3);

  // A reply without its list (on purpose): nothing is stored from it.
  server.route("*", kViews, fixture::Reply::json(Json{{"messages", nullptr}}).breaksContract());
  // The failed load above has already left a request on this path, so the record is emptied before
  // counting.
  server.clearRequests();
  auto signal = messages->loadMessageLooks(message);
  run(signal);
  // The signal is one object subscribed to twice, and each subscription sends its own request.
  // Code that shares a signal between listeners must expect as many requests.
  run(signal);
  EXPECT_EQ(requestsTo(kViews).size(), 2u);
  EXPECT_EQ(message->look_student_count(), 3);
}

TEST_F(ExtraInfoTest, ABrokenReplyKeepsTheStoredCountsStatusAndConfirmations) {
  const Json done{{"student_id", "s1"}, {"student_name", "小明"}, {"message_confirm_status", 1},
                  {"look_status", true}};
  const Json waiting{{"student_id", "s2"}, {"student_name", "小红"}, {"message_confirm_status", 0},
                     {"look_status", false}};
  const Json confirmations = Json::array({done, waiting});
  // The stored values also keep the operations possible. The child with status 0 in the list lets
  // the confirmation list be loaded, the 0 for s3 lets its status be asked for, and s9 as the only
  // viewer leaves s1 free to send a mark. With all of them settled the manager would give no
  // signal.
  auto message = storeMessage({{"oid", "m7"},
                               {"look_student_count", 6},
                               {"look_student_ids", Json::array({"s9"})},
                               {"confirm_students", confirmations},
                               {"message_confirm_info", {{"s3", 0}}}});
  // Called after each reply, so the first value to be overwritten is reported under the case that
  // did it.
  auto unchanged = [&] {
    EXPECT_EQ(message->look_student_count(), 6);
    EXPECT_EQ(message->confirm_students(), confirmations);
    EXPECT_EQ(message->messageConfirmInfoByStudentId(std::string("s3")), 0);
  };
  // Each reply lists the message but not with the field the step reads, or with it of another kind.
  struct Case {
    const char* name;
    std::string path;
    Json first;
    std::function<std::optional<rx::Signal<Json>>()> call;
  } cases[] = {
      {"views without a count", kViews, Json::object(), [&] { return messages->loadMessageLooks(message); }},
      {"views with a text count", kViews, {{"look_student_count", "12"}},
       [&] { return messages->loadMessageLooks(message); }},
      {"views with a negative count", kViews, {{"look_student_count", -3}},
       [&] { return messages->loadMessageLooks(message); }},
      {"views with a fraction", kViews, {{"look_student_count", 2.5}},
       [&] { return messages->loadMessageLooks(message); }},
      {"confirmations as a text", kConfirmData, {{"confirm_students", "s1,s2"}},
       [&] { return messages->loadMessageConfirmInfo(message); }},
      {"confirmations as an object", kConfirmData, {{"confirm_students", done}},
       [&] { return messages->loadMessageConfirmInfo(message); }},
      {"confirmations of numbers", kConfirmData, {{"confirm_students", Json::array({1, 2})}},
       [&] { return messages->loadMessageConfirmInfo(message); }},
      {"a confirmation naming no child", kConfirmData,
       {{"confirm_students", Json::array({Json{{"student_id", 7}, {"message_confirm_status", 0}}})}},
       [&] { return messages->loadMessageConfirmInfo(message); }},
      {"status without a status", kIsConfirm, Json::object(),
       [&] { return messages->loadMessageConfirmStatus(message, std::string("s3")); }},
      {"status out of range", kIsConfirm, {{"message_confirm_status", 9}},
       [&] { return messages->loadMessageConfirmStatus(message, std::string("s3")); }},
  };
  // Values of the wrong kind are dropped, not converted: the text "12" does not become 12, and -3
  // and 2.5 are neither clamped nor rounded, so the count stays 6. Status 9 is dropped too, and s3
  // keeps its 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    route(c.path, reply(c.first), 200, true);
    auto out = run(c.call());
    // One value proves that the request went out and was answered. Without this check, a call that
    // gave no signal would also leave the message unchanged and pass.
    EXPECT_EQ(out.values.size(), 1u);
    unchanged();
  }

  // The viewed mark is taken without a count: the child joins the list and the stored count stays.
  route(kLook, reply(Json::object()), 200, true);
  run(messages->sendMessageLook(message, std::string("s1")));
  // The new viewer is added at the end and the earlier one is kept.
  EXPECT_EQ(message->look_student_ids(), Json::array({"s9", "s1"}));
  unchanged();

  // A reply that lists no message keeps the stored list; a message listed with no one, or without its list, clears
  // it.
  for (const Json& body : {Json::object(), Json{{"messages", Json::array()}}}) {
    route(kConfirmData, body);
    run(messages->loadMessageConfirmInfo(message));
    unchanged();
  }
  for (const Json& first : {Json{{"confirm_students", Json::array()}}, Json::object()}) {
    SCOPED_TRACE(first.dump());
    // The first pass clears the list, so it is put back for the second. This also brings back a
    // child who has not confirmed.
    message->updateSync([&] { message->setConfirm_students(confirmations); });
    route(kConfirmData, reply(first));
    run(messages->loadMessageConfirmInfo(message));
    // As with comments, clearing leaves the field unset and not an empty list.
    EXPECT_FALSE(message->confirm_students());
  }
}

TEST_F(ExtraInfoTest, FooterLoadsAtMostEveryTwoMinutesAndMarksOnlyForAChild) {
  route(kViews, reply({{"look_student_count", 4}}));
  route(kLook, reply({{"look_count", 4}}));
  route(kComments, reply({{"comments", Json::array()}}));
  // The first row belongs to the child s1; the second has no child, which is how a teacher's row
  // looks to the footer.
  auto parentRow = addRow(storeMessage({}), std::string("s1"));
  auto teacherRow = addRow(storeMessage({}));
  show();
  settle();
  // One request comes from each of the two rows.
  EXPECT_EQ(requestsTo(kViews).size(), 2u);
  EXPECT_EQ(requestsTo(kLook).size(), 1u);  // the teacher's row sends no mark
  EXPECT_EQ(requestsTo(kLook).front().field("student_id"), "s1");

  // Only this footer is asked again below, so each load that is due adds exactly one request.
  auto footer = partOf<KLTMessageFooterItem>(teacherRow);
  struct Step {
    // Seconds since the rows were shown, not since the step before; the loop advances by the
    // difference.
    double at;
    // At 30 and 119 the first load is still too recent and the total stays 2. At 120 the wait is
    // over, the limit itself included, and it becomes 3. At 121 the last load is one second old,
    // so nothing is sent.
    std::size_t views;
  } steps[] = {{30, 2}, {119, 2}, {120, 3}, {121, 3}};
  double now = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.at);
    screen->advance(step.at - now);
    now = step.at;
    footer->loadExtraInfo();
    settle();
    EXPECT_EQ(requestsTo(kViews).size(), step.views);
  }
}

TEST_F(ExtraInfoTest, FooterShowsANewCountAtOnce) {
  auto message = storeMessage({{"look_student_count", 1}});
  auto row = addRow(message);
  show();
  // The card is taken after show(), as the part has none to give before its row is on the screen.
  auto card = std::dynamic_pointer_cast<KLTMessageFooterCard>(partOf<KLTMessageFooterItem>(row)->subCard());
  ASSERT_TRUE(card);
  EXPECT_EQ(card->btnView()->titleLabel()->text(), "1位家长已查看...");
  // Only the stored message changes; the test neither reloads the row nor asks for a load. The
  // card has to follow the message by itself.
  message->updateSync([&] { message->setLook_student_count(9); });
  EXPECT_TRUE(waitUntil([&] { return card->btnView()->titleLabel()->text() == "9位家长已查看..."; }));
}

TEST_F(ExtraInfoTest, CommentsLoadAtMostEveryTwoMinutesEvenAfterAFailure) {
  // The comment request fails from the start, so the row never gets a successful load to count
  // from.
  route(kComments, Json{{"error", "busy"}}, 500);
  // The same row's footer loads its views as well and needs an answer of its own.
  route(kViews, reply({{"look_student_count", 0}}));
  auto row = addRow(storeMessage({}));
  show();
  settle();
  EXPECT_EQ(requestsTo(kComments).size(), 1u);
  auto comments = partOf<KLTMessageCommentItem>(row);
  struct Step {
    // The wait runs from the attempt, whatever its result: at 30 and 119 seconds the failed
    // request still holds back a new one, and at 121 the second is sent. Otherwise a failing
    // server would be asked again at each placement.
    double at;
    std::size_t requests;
  } steps[] = {{30, 1}, {119, 1}, {121, 2}};
  double now = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.at);
    screen->advance(step.at - now);
    now = step.at;
    comments->loadExtraInfo();
    settle();
    EXPECT_EQ(requestsTo(kComments).size(), step.requests);
  }
}

TEST_F(ExtraInfoTest, AMessageNotYetSentAsksNothingAndLoadsOnceSent) {
  route(kComments, reply({{"comments", Json::array()}}));
  route(kViews, reply({{"look_student_count", 0}}));
  route(kLook, reply({{"look_count", 1}}));
  // The child is given and the row is shown, so the sending state is what holds the loads back.
  auto message = storeMessage({{"oid", "provisional-1"}}, KLTMessageSendStateSending);
  auto row = addRow(message, std::string("s1"));
  show();
  settle();
  // The total over all paths is checked, so comments, views and the viewed mark are covered
  // together.
  EXPECT_EQ(server.requestCount(), 0u);
  // Sent a moment later: the next placement loads at once, without waiting out two minutes.
  message->updateSync([&] {
    // The oid and the state change in one update, so no load can see the message as sent while it
    // still has its provisional oid.
    message->setOid(std::string("m-real"));
    message->setState(KLTMessageSendStateSent);
  });
  // Five seconds are far below the 120 of the throttle. The loads below can only happen if the
  // attempts skipped before sending did not start the wait.
  screen->advance(5);
  show();
  settle();
  ASSERT_EQ(requestsTo(kComments).size(), 1u);
  // The request names the new oid, so it is read from the message at the time of the load and not
  // kept from the first placement.
  EXPECT_EQ(requestsTo(kComments).front().queryItem("message_ids"), "m-real");
  EXPECT_EQ(requestsTo(kViews).size(), 1u);
  EXPECT_EQ(requestsTo(kLook).size(), 1u);
}

}  // namespace extrainfotest
