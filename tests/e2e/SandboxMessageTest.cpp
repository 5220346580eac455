// Two real app instances signed in to the sandbox school service, a teacher and a parent of one class: a class
// message written on the teacher's side reaches the parent's running app through the message service. Checked at
// the service (the receipt settles the waiting event), in the parent's store file (the message and the class's
// unread count) and on the icon's badge when the parent leaves the app. And after the message service was away
// for longer than the app's quick reconnection attempts, the running app connects again by itself and shows what
// another teacher writes as it comes.
#include "tests/e2e/SandboxFixture.h"

namespace e2e {
namespace sandboxmessagetest {

class SandboxMessageTest : public SandboxTest {
 protected:
  // The unread counts of the user's classes in the app's store file, summed.
  static std::int64_t unreadSum(AppProcess& app, const std::string& userId) {
    std::int64_t sum = 0;
    for (const auto& row : queryStore(app.storePath(), "SELECT unread_message_count FROM KLTReadEntity WHERE user_id = '" +
                                                          userId + "'")) {
      sum += std::stoll(row.at("unread_message_count").value_or("0"));
    }
    return sum;
  }
  static std::optional<std::int64_t> unreadOfClass(AppProcess& app, const std::string& userId,
                                                   const std::string& classId) {
    const auto rows = queryStore(app.storePath(), "SELECT unread_message_count FROM KLTReadEntity WHERE user_id = '" +
                                                      userId + "' AND clazz_id = '" + classId + "'");
    if (rows.size() != 1) return std::nullopt;
    return std::stoll(rows[0].at("unread_message_count").value_or("0"));
  }
  // Events of the message service still waiting for the member's receipt that name the message.
  std::size_t waitingEvents(const std::string& userId, const std::string& messageId) {
    return queryStore(sandbox.statePath(), "SELECT seq FROM outbox WHERE user_id = '" + userId +
                                               "' AND body LIKE '%\"message_id\":\"" + messageId + "\"%'")
        .size();
  }
};

TEST_F(SandboxMessageTest, TeachersClassMessageReachesTheParentsRunningAppIsReceiptedStoredAndCounted) {
  const std::string teacherId = sandbox.userIdOf(kDemoTeacher);
  const std::string parentId = sandbox.userIdOf(kDemoParent);
  const std::string classId = sandbox.classIdOf(kClassNumber);
  ASSERT_FALSE(teacherId.empty());
  ASSERT_FALSE(parentId.empty());
  ASSERT_FALSE(classId.empty());

  AppProcess& teacher = newApp();
  signInToHome(teacher, kDemoTeacher);
  ASSERT_FALSE(HasFatalFailure());
  AppProcess& parent = newApp();
  signInToHome(parent, kDemoParent);
  ASSERT_FALSE(HasFatalFailure());
  // Both are on the message service, and each app has asked for what waited while it was away (the classes'
  // latest messages, which signing in has stored) and receipted it.
  const auto offlineRequests = [&](const std::string& userId) {
    std::size_t n = 0;
    for (const auto& line : sandbox.logLines())
      n += line.rfind("WS offline request, ", 0) == 0 && line.find(" waiting from " + userId + " -> ack") != std::string::npos;
    return n;
  };
  ASSERT_TRUE(waitUntil([&] {
    return sandbox.countLines("WS /app/<session> -> open for " + teacherId) == 1 && offlineRequests(parentId) == 1 &&
           sandbox.waitingMessageIds(parentId).empty() && sandbox.waitingMessageIds(teacherId).empty();
  }));
  const std::size_t parentReceipts = sandbox.countLines("WS receipt from " + parentId + " -> ack");
  const std::size_t teacherReceipts = sandbox.countLines("WS receipt from " + teacherId + " -> ack");
  const std::int64_t classUnread = unreadOfClass(parent, parentId, classId).value_or(0);
  const std::int64_t unread = unreadSum(parent, parentId);
  const std::string messageFetch = apiPath("KLTMessageService", "get_message_object_show");
  const auto fetches = sandbox.outcomesOf("GET", messageFetch).size();

  const std::string text = "明天上午九点开家长会，请准时到校";
  const std::string messageId = sandbox.postAs(kDemoTeacher, kClassNumber, text);
  ASSERT_FALSE(messageId.empty());

  // The parent's app receipts the pushed event: the service settles it, and nothing waits for the parent.
  EXPECT_TRUE(waitUntil([&] { return sandbox.countLines("WS receipt from " + parentId + " -> ack") == parentReceipts + 1; }));
  EXPECT_TRUE(waitUntil([&] { return waitingEvents(parentId, messageId) == 0; }));
  // The message object is fetched once and stored for the parent, and the class counts one more unread.
  EXPECT_TRUE(parent.waitFor([&] {
    const auto rows = queryStore(parent.storePath(), "SELECT user_id, clazz_id, content, send_user_id FROM "
                                                     "KLTMessageEntity WHERE oid = '" + messageId + "'");
    return rows.size() == 1 && rows[0].at("user_id") == parentId && rows[0].at("clazz_id") == classId &&
           rows[0].at("content") == text && rows[0].at("send_user_id") == teacherId;
  }));
  EXPECT_TRUE(parent.waitFor([&] { return unreadOfClass(parent, parentId, classId) == classUnread + 1; }));
  EXPECT_EQ(sandbox.outcomesOf("GET", messageFetch).size(), fetches + 1);

  // Leaving the app puts the unread count on the icon.
  parent.lifecycle("background");
  EXPECT_TRUE(parent.waitFor([&] { return parent.records().value("badge", -1) == unread + 1; }, 5s))
      << "badge " << parent.records().value("badge", -1);

  // The sender's own app gets no event for its message.
  EXPECT_EQ(sandbox.countLines("WS receipt from " + teacherId + " -> ack"), teacherReceipts);
  EXPECT_TRUE(queryStore(teacher.storePath(), "SELECT oid FROM KLTMessageEntity WHERE oid = '" + messageId + "'").empty());

  // Back in the app, past the polls (which bring the message again): still one message, counted once, previewed
  // on the home; and so after a restart.
  parent.lifecycle("foreground");
  parent.lifecycle("becomeActive");
  advancePastReloads(parent);
  ASSERT_TRUE(parent.advanceUntilNoRequests());
  const auto steady = [&] {
    return queryStore(parent.storePath(), "SELECT oid FROM KLTMessageEntity WHERE oid = '" + messageId + "'").size() == 1 &&
           unreadOfClass(parent, parentId, classId) == classUnread + 1 && parent.showsText(text, false);
  };
  EXPECT_TRUE(parent.advanceUntil(steady));
  restartApp(parent);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(parent.advanceUntil(steady));
}

TEST_F(SandboxMessageTest, AfterALongMessageServiceOutageTheRunningAppReconnectsAndShowsNewMessagesAsTheyCome) {
  const std::string teacherId = sandbox.userIdOf(kDemoTeacher);
  ASSERT_FALSE(teacherId.empty());
  AppProcess& app = newApp();
  openDemoTeacherClass(app);
  ASSERT_FALSE(HasFatalFailure());
  const std::string opened = "WS /app/<session> -> open for " + teacherId;
  ASSERT_TRUE(waitUntil([&] { return sandbox.countLines(opened) == 1; }));
  const auto disconnects = [&] {
    std::size_t n = 0;
    for (const auto& e : app.records().value("analytics", Json::array())) n += e.value("event", "") == "ms_disconnect";
    return n;
  };

  // The service goes away. The app tries 10, 13 and 16 s after each failure; the clock moves a second at a time
  // until all three were refused, and on past them.
  sandbox.setMessageServiceUp(false);
  ASSERT_TRUE(app.waitFor([&] { return disconnects() == 1; }));
  const std::string refused = "WS /app/<session> -> 503: the message service is down";
  ASSERT_TRUE(app.advanceUntil([&] { return sandbox.countLines(refused) == 3 && disconnects() == 4; }, 1));
  app.advance(5);
  EXPECT_EQ(sandbox.countLines(opened), 1u);

  // Back: as the clock moves on, within about a minute the app tries again, by itself, and is on the message
  // service. The clock stops at the attempt: the opening takes real time, which must not count as the app's delay.
  sandbox.setMessageServiceUp(true);
  const auto clockMs = [&] { return app.state().value("clockMs", std::int64_t{0}); };
  const std::int64_t back = clockMs();
  ASSERT_EQ(app.state().value("messageService", -1), 3);
  ASSERT_TRUE(app.advanceUntil([&] { return app.state().value("messageService", -1) != 3; }, 1))
      << "the app did not try again";
  EXPECT_LE(clockMs() - back, 90'000);
  ASSERT_TRUE(waitUntil([&] { return sandbox.countLines(opened) == 2; })) << "the app did not connect again";
  EXPECT_TRUE(app.waitFor([&] { return app.state().value("messageService", -1) == 1; }));

  // Another teacher of the class writes: the message comes through the message service (the service settles its
  // event with the app's receipt) and shows on the open class screen without a pull; the polls are minutes away.
  const std::string text = "停电检修结束，下午照常上课";
  const std::string pull = apiPath("KLTMessageService", "get_clazz_messages");
  const std::size_t pulls = sandbox.outcomesOf("GET", pull).size();
  const std::string receipt = "WS receipt from " + teacherId + " -> ack";
  const std::size_t receipts = sandbox.countLines(receipt);
  const std::string messageId = sandbox.postAs("13800000002", kClassNumber, text);
  ASSERT_FALSE(messageId.empty());
  EXPECT_TRUE(waitUntil([&] { return sandbox.countLines(receipt) == receipts + 1; }));
  EXPECT_TRUE(app.advanceUntil([&] {
    return queryStore(app.storePath(), "SELECT oid FROM KLTMessageEntity WHERE oid = '" + messageId + "'").size() == 1;
  }));
  EXPECT_TRUE(scrollUntilText(app, text));
  EXPECT_EQ(sandbox.outcomesOf("GET", pull).size(), pulls) << "the message was pulled, not pushed";
}

}  // namespace sandboxmessagetest
}  // namespace e2e
