// The sender and upload pools on the virtual clock against the fixture server: the state path of a message,
// retries, the class-denied stop, pictures first, and upload tokens (fetched, refused with 401, fetched again).
#include <filesystem>

#include "BackgroundFixture.h"
#include "classes/KLTAlertManager.h"
#include "msgservice/KLTSenderPool.h"
#include "msgservice/KLTUploadPool.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/views/Image.h"
#include "platform/views/ImageCache.h"
#include "store/KLTMessage.h"
#include "store/KLTReadEntity.h"

namespace poolstest {

using namespace bgtest;

struct RecordingAlertManager : KLTAlertManager {
  std::vector<std::string> texts;
  void showClassDenyAlert(const std::string& text) override {
    EXPECT_TRUE(dispatch::isMainThread());
    texts.push_back(text);
  }
};

class PoolTest : public BackgroundTest {
 protected:
  void SetUp() override {
    BackgroundTest::SetUp();
    alerts = std::make_shared<RecordingAlertManager>();
    container->bindInstance<KLTAlertManager>(alerts);
    send = pathOf("send_clazz_messages", "KLTMessageService");
    token = pathOf("get_upload_token", "KLTUtilService");
    server.route("GET", token, fixture::Reply::json({{"token", "T1"}, {"domain", "cdn.example.com"}}));
    server.route("POST", "/upload", fixture::Reply::json({{"hash", "h"}, {"key", "k"}}));
    signIn(75);
  }

  // Ticks of the virtual clock until `done` (at most `ticks` ticks); before each tick, every reply has been handled.
  bool tickUntil(const std::function<bool()>& done, int ticks = 60, dispatch::Duration tick = 100ms) {
    for (int i = 0; i < ticks; ++i) {
      settle();
      if (done()) return true;
      dispatch::VirtualTime::advance(tick);
    }
    settle();
    return done();
  }

  // The server's copy of the sent message (of class c1, by the signed-in teacher), with `fields` laid over it.
  static Json sent(const std::string& oid, const Json& fields = Json::object()) {
    Json copy{{"oid", oid}, {"clazz_id", "c1"}, {"send_user_id", kUser}, {"send_user_name", "王老师"},
              {"created_at", 1'767'225'000'000}, {"confirm_status", 0}, {"message_show_type", 10}};
    copy.update(fields);
    return copy;
  }

  KLTMessageEntityPtr composed(std::optional<Json> attachment = std::nullopt) {
    auto message = KLTMessage::sendMessage(std::nullopt, std::string("明天带画笔"), attachment, 0, std::string("c1"));
    EXPECT_TRUE(message);
    EXPECT_EQ(message->state(), -1);
    return message;
  }
  static Json picture(const std::string& key, bool local = true) {
    Json a = KLTMessage::imageAttachment(std::string("jpg"), 2, 2, key);
    if (local) a["local"] = true;
    return a;
  }

  std::shared_ptr<RecordingAlertManager> alerts;
  std::string send, token;
};

TEST_F(PoolTest, MessageWithoutPicturesIsPostedAndEndsSent) {
  server.route("POST", send,
               fixture::Reply::json(sent("srv1", {{"created_at", 1'767'225'000'000}})));
  NotificationCounter posts(
      {KLTWillSendMessageNotification, KLTDidSendMessageNotification, KLTFailSendMessageNotication});
  auto message = composed();
  KLTSenderManager::sendMessage(message);
  KLTSenderManager::sendMessage(nullptr);
  ASSERT_TRUE(tickUntil([&] { return posts.count(KLTDidSendMessageNotification) == 1; }));
  EXPECT_EQ(message->state(), 1);
  EXPECT_EQ(message->oid(), "srv1");
  EXPECT_EQ(posts.count(KLTWillSendMessageNotification), 1u);
  EXPECT_EQ(posts.count(KLTFailSendMessageNotication), 0u);
  ASSERT_EQ(requestsTo(send), 1u);
  const auto post = requestsOf(send).at(0);
  EXPECT_EQ(post.field("clazz_id"), "c1");
  auto wire = foundation::json::parse(post.field("message").value_or(""));
  ASSERT_TRUE(wire);
  EXPECT_EQ((*wire)["content"], "明天带画笔");
  auto read = KLTReadEntity::findOrInsertByUserId(std::string(kUser), std::string("c1"));
  EXPECT_EQ(read->latest_message_time(), 1'767'225'000'000.0);
  EXPECT_EQ(read->latest_message_content(), message->contentDescription());
  EXPECT_EQ(read->unread_message_count(), 0);
  auto events = device::Analytics::shared().events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["event"], "test_ms_msg_send_count");
  EXPECT_EQ(events.back()["attributes"]["pkg"].get<std::string>().rfind("srv1 | 0 | ", 0), 0u);
  // The pool has let the option go.
  EXPECT_TRUE(KLTSenderPool::pool()->poolOptions().empty());
}

TEST_F(PoolTest, FourFailuresEndFailedAndThreeFailuresThenSuccessEndSent) {
  for (int i = 0; i < 4; ++i) server.enqueue("POST", send, fixture::Reply::json({{"error", "boom"}}, 500));
  NotificationCounter posts({KLTDidSendMessageNotification, KLTFailSendMessageNotication});
  auto failing = composed();
  KLTSenderManager::sendMessage(failing);
  ASSERT_TRUE(tickUntil([&] { return posts.count(KLTFailSendMessageNotication) == 1; }));
  EXPECT_EQ(requestsTo(send), 4u);
  EXPECT_EQ(failing->state(), 2);
  tickUntil([] { return false; }, 5);
  EXPECT_EQ(requestsTo(send), 4u);
  EXPECT_EQ(posts.count(KLTFailSendMessageNotication), 1u);

  // Resending: three failures, then the server takes it.
  server.clearRequests();
  for (int i = 0; i < 3; ++i) server.enqueue("POST", send, fixture::Reply::json({{"error", "boom"}}, 500));
  server.route("POST", send, fixture::Reply::json(sent("srv2")));
  KLTSenderManager::sendMessage(failing);
  ASSERT_TRUE(tickUntil([&] { return posts.count(KLTDidSendMessageNotification) == 1; }));
  EXPECT_EQ(requestsTo(send), 4u);
  EXPECT_EQ(failing->state(), 1);
  EXPECT_TRUE(alerts->texts.empty());
}

TEST_F(PoolTest, ClassDeniedStopsAtOnceWithTheServersText) {
  server.route("POST", send, fixture::Reply::json({{"error", "你已不在该班级"}}, 602));
  NotificationCounter posts({KLTFailSendMessageNotication});
  auto message = composed();
  KLTSenderManager::sendMessage(message);
  ASSERT_TRUE(tickUntil([&] { return posts.count(KLTFailSendMessageNotication) == 1; }));
  tickUntil([] { return false; }, 5);
  EXPECT_EQ(requestsTo(send), 1u);
  EXPECT_EQ(alerts->texts, (std::vector<std::string>{"你已不在该班级"}));
  EXPECT_EQ(message->state(), 2);
}

TEST_F(PoolTest, LocalPicturesGoUpOneAtATimeBeforeThePost) {
  std::filesystem::create_directories(views::ImageCache::shared().directory());
  for (const char* key : {"pic-1", "pic-2"}) {
    ASSERT_TRUE(views::ImageCache::shared().store(views::Image::solid(views::Color(1, 0, 0, 1), {2, 2}), key));
  }
  server.route("POST", send, fixture::Reply::json(sent("srv3")));
  NotificationCounter posts({KLTDidSendMessageNotification});
  auto message = composed(Json::array({picture("pic-1"), picture("remote", false), picture("pic-2")}));
  KLTSenderManager::sendMessage(message);
  ASSERT_TRUE(tickUntil([&] { return posts.count(KLTDidSendMessageNotification) == 1; }, 200));

  std::vector<std::string> order;
  for (const auto& r : server.requests()) {
    if (r.path == "/upload") {
      order.push_back("upload " + r.field("key").value_or(r.part("key") ? r.part("key")->data : "?"));
      EXPECT_EQ(r.part("token") ? r.part("token")->data : "", "T1");
      ASSERT_TRUE(r.part("file"));
      EXPECT_EQ(r.part("file")->data.substr(0, 2), std::string("\xFF\xD8"));  // JPEG
    } else if (r.path == send) {
      order.push_back("post");
    } else if (r.path == token) {
      order.push_back("token");
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"token", "upload pic-1", "upload pic-2", "post"}));
  auto wire = foundation::json::parse(requestsOf(send).at(0).field("message").value_or(""));
  ASSERT_TRUE(wire);
  for (const auto& a : (*wire)["attachment"]) EXPECT_FALSE(a.contains("local")) << a.dump();
}

TEST_F(PoolTest, UploadPoolWaitsForATokenAndAsksAgainAfterA401) {
  std::filesystem::create_directories(views::ImageCache::shared().directory());
  ASSERT_TRUE(views::ImageCache::shared().store(views::Image::solid(views::Color(0, 1, 0, 1), {2, 2}), "up-1"));
  ASSERT_TRUE(views::ImageCache::shared().store(views::Image::solid(views::Color(0, 0, 1, 1), {2, 2}), "up-2"));
  server.route("GET", token, fixture::Reply::json({{"token", "T1"}, {"domain", "cdn.example.com"}}).held());
  server.enqueue("POST", "/upload", fixture::Reply::json({{"error", "expired token"}}, 401));

  auto pool = KLTUploadPool::pool();
  std::vector<std::string> outcomes;
  auto add = [&](const std::string& key) {
    auto option = KLTUploadPoolOption::option();
    option->identifer = key;
    option->success = [&](const std::string& k, const Json&) { outcomes.push_back("ok " + k); };
    option->fail = [&](const std::string& k, const foundation::Error& e) {
      outcomes.push_back("fail " + k + " " + std::to_string(e.code));
    };
    pool->addToPool(option);
  };
  add("up-1");
  add("up-2");
  // No token yet: the head waits, with one request pending however many ticks pass.
  tickUntil([] { return false; }, 3, 1s);
  EXPECT_EQ(requestsTo(token), 1u);
  EXPECT_EQ(requestsTo("/upload"), 0u);
  server.route("GET", token, fixture::Reply::json({{"token", "T2"}, {"domain", "https://cdn.example.com"}}));
  server.releaseHeld();
  ASSERT_TRUE(tickUntil([&] { return outcomes.size() == 2; }, 30, 1s));
  EXPECT_EQ(outcomes[0].rfind("fail up-1 401", 0), 0u);
  EXPECT_EQ(outcomes[1], "ok up-2");
  auto uploads = requestsOf("/upload");
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[1].part("key")->data, "up-2");
  EXPECT_EQ(pool->domain(), "https://cdn.example.com");
}

TEST_F(PoolTest, FailingTokenRequestsBackOffThenTheMessageFails) {
  std::filesystem::create_directories(views::ImageCache::shared().directory());
  ASSERT_TRUE(views::ImageCache::shared().store(views::Image::solid(views::Color(1, 0, 0, 1), {2, 2}), "pic-t"));
  // A reply without a token, one whose token is a number (no key to upload with) and one that is no JSON fail
  // like an error status.
  server.enqueue("GET", token, fixture::Reply::json({{"domain", "cdn.example.com"}}).breaksContract());
  server.enqueue("GET", token, fixture::Reply::json({{"token", 7}, {"domain", "cdn.example.com"}}).breaksContract());
  server.enqueue("GET", token, fixture::Reply::text("<html>busy</html>", 200, "text/html").breaksContract());
  server.route("GET", token, fixture::Reply::json({{"error", "busy"}}, 500));
  NotificationCounter posts({KLTFailSendMessageNotication});
  auto message = composed(Json::array({picture("pic-t")}));
  KLTSenderManager::sendMessage(message);
  // The virtual time of each token request.
  std::vector<dispatch::TimePoint> asked;
  auto follow = [&] {
    while (asked.size() < requestsTo(token)) asked.push_back(dispatch::now());
    return posts.count(KLTFailSendMessageNotication) == 1;
  };
  ASSERT_TRUE(tickUntil(follow, 200, 250ms));
  EXPECT_EQ(message->state(), 2);
  ASSERT_EQ(asked.size(), static_cast<std::size_t>(KLTUploadPool::kMaxTokenFailures));
  EXPECT_GE(asked[1] - asked[0], 1s);
  EXPECT_GE(asked[2] - asked[1], 2s);
  EXPECT_EQ(requestsTo("/upload"), 0u);
  EXPECT_EQ(requestsTo(send), 0u);
  // Nothing more is asked for the failed message; a resend asks afresh and goes through.
  tickUntil([] { return false; }, 10, 1s);
  EXPECT_EQ(requestsTo(token), asked.size());
  EXPECT_EQ(posts.count(KLTFailSendMessageNotication), 1u);
  server.route("GET", token, fixture::Reply::json({{"token", "T1"}, {"domain", "cdn.example.com"}}));
  server.route("POST", send, fixture::Reply::json(sent("srv4")));
  KLTSenderManager::sendMessage(message);
  ASSERT_TRUE(tickUntil([&] { return message->state() == 1; }, 100, 250ms));
  EXPECT_EQ(requestsTo("/upload"), 1u);
}

TEST_F(PoolTest, UploadAddressComesFromTheBundle) {
  KLTUploadManager::setUploadURL(std::nullopt);
  EXPECT_EQ(KLTUploadManager::uploadURL(), "http://127.0.0.1:8080/upload");
}

TEST_F(PoolTest, UploadDomainWithoutSchemeGetsHttpAndAnEmptyKeyFailsAtOnce) {
  auto pool = KLTUploadPool::pool();
  pool->setDomain(std::string("cdn.example.com"));
  dispatch::drain();
  EXPECT_EQ(pool->domain(), "http://cdn.example.com");
  // An empty pool asks for no token.
  tickUntil([] { return false; }, 2, 1s);
  EXPECT_EQ(requestsTo(token), 0u);

  // A picture without a key cannot have gone up: it fails, without a token request or an upload.
  std::vector<std::string> outcomes;
  auto option = KLTUploadPoolOption::option();
  option->identifer = std::string();
  option->success = [&](const std::string& k, const Json&) { outcomes.push_back("ok[" + k + "]"); };
  option->fail = [&](const std::string& k, const foundation::Error& e) {
    outcomes.push_back("fail[" + k + "] " + std::to_string(e.code));
  };
  pool->addToPool(option);
  ASSERT_TRUE(tickUntil([&] { return !outcomes.empty(); }, 10, 1s));
  EXPECT_EQ(outcomes, (std::vector<std::string>{"fail[] " + std::to_string(KLTUploadPool::kNoKeyErrorCode)}));
  EXPECT_EQ(requestsTo("/upload"), 0u);
  EXPECT_EQ(requestsTo(token), 0u);

  // A message holding such a picture ends failed at once and is never posted.
  NotificationCounter posts({KLTFailSendMessageNotication});
  auto message = composed(Json::array({picture("")}));
  KLTSenderManager::sendMessage(message);
  ASSERT_TRUE(tickUntil([&] { return posts.count(KLTFailSendMessageNotication) == 1; }, 100, 250ms));
  EXPECT_EQ(message->state(), 2);
  EXPECT_EQ(requestsTo(send), 0u);
}

}  // namespace poolstest
