// The current user against a fixture server: automatic sign-in, code sign-in, activation, role choice, renaming,
// sign-out (also through a 401 error text), the change signals, and a sign-in that outlives a restart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StoreFixture.h"
#include "api/ApiHooks.h"
#include "api/ApiRegistration.h"
#include "api/ErrorMessages.h"
#include "api/ServiceURLManager.h"
#include "msgservice/AutoConnectManager.h"
#include "platform/device/PushClient.h"
#include "platform/di/Container.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/KeyValueCoding.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/rx/Await.h"
#include "store/KLTClass.h"
#include "store/KLTMe.h"
#include "store/KLTStoreRegistration.h"
#include "tests/support/BadReplies.h"
#include "tests/support/FixtureServer.h"

namespace currentusertest {

using foundation::Json;

// In milliseconds, while a record keeps lastLoginTime in seconds: a sign-in at this moment stores
// kNowMs / 1000.0, that is 1'767'225'600.
constexpr std::int64_t kNowMs = 1'767'225'600'000;

// Each test scripts replies on `server_`, drives `me_` through run() or codeSignIn(), then looks
// at the request that arrived, the record in the store and what `me_` answers. Checks on records
// and signals mostly stand after dispatch::drain(), which runs the work still queued.
class CurrentUserTest : public StoreFixture {
 protected:
  // Order matters here: the API and store classes are registered and the server's address is
  // configured before startProcess() builds the container and asks it for KLTMe. The push client
  // and the address list are shared by the whole process, so they are emptied first; aliases()
  // would otherwise count an earlier test's calls.
  void SetUp() override {
    StoreFixture::SetUp();
    registerApiClasses();
    registerStoreClasses();
    auto config = foundation::Bundle::main().propertyListResource("NetworkConfig");
    ASSERT_TRUE(config);
    (*config)["HttpResources"]["KLTHttpAPIServer"]["BaseURL"] = server_.url("/");
    // The edited configuration goes in before ServiceURLManager::setUp(), so that the URLs lead to
    // the fixture server and pathOf() gives the paths it is asked for.
    HttpSourceConfigReader::useConfigurationForTesting(*config);
    ServiceURLManager::setUp();
    foundation::Clock::setFixedNow(kNowMs);
    device::PushClient::shared().reset();
    KLTMSIPManager::shareInstance().clearIPs();
    // Stands in for the real configuration load and notes how many values run() had seen by then:
    // 0 means the load started before the reply was passed on, 1 means after it.
    KLTMe::setAfterLoginConfigLoader([this] {
      configLoads_.push_back(delivered_);
    });
    // The default container is process-wide, so the one found here, or null if there was none, is
    // put back in TearDown().
    previous_ = di::hasDefaultContainer() ? di::defaultContainer() : nullptr;
    startProcess();
  }

  // The user and its container are let go first. The loader captures `this`, so it has to be
  // removed before the fixture is destroyed, and the session provider and logout handler are
  // cleared so that no later test reaches this test's user.
  void TearDown() override {
    me_.reset();
    container_.reset();
    di::setDefaultContainer(previous_);
    KLTMe::setAfterLoginConfigLoader({});
    api::setSessionIdProvider(nullptr);
    api::setLogoutHandler(nullptr);
    HttpSourceConfigReader::useConfigurationForTesting(std::nullopt);
    // Work still queued may touch records, so it runs while the store is open; the base class's
    // TearDown() comes last.
    dispatch::drain();
    StoreFixture::TearDown();
  }

  // A new container with a new current user, as at launch.
  void startProcess() {
    // The module is left empty: KLTMe is resolved without any binding given here.
    di::Module module;
    container_ = di::Container::build(module);
    di::setDefaultContainer(container_);
    me_ = container_->get<KLTMe>();
  }

  // The path is assembled by the same manager the client uses, so a route follows the
  // configuration instead of repeating it.
  static std::string pathOf(const std::string& key) {
    return "/" + ServiceURLManager::assembleURLOfKey(key, "KLTUserService", false);
  }
  // The route takes any method, so a test that cares about PUT or POST checks `request.method`
  // itself. Answering the same key again replaces the earlier reply, as the role choice tests do
  // with a 200 followed by a 403.
  void answer(const std::string& key, const Json& reply, int status = 200) {
    server_.route("*", pathOf(key), fixture::Reply::json(reply, status));
  }

  // Subscribes and waits; counts each value in `delivered_` so the configuration loader can tell whether the
  // reply had been sent before it ran.
  rx::Outcome<Json> run(const rx::Signal<Json>& signal) {
    // doNext counts a value as it passes, before the waiting side has it. A signal waited for with
    // rx::waitFor directly is not counted.
    return rx::waitFor(signal.doNext([this](const Json&) { ++delivered_; }));
  }

  // Puts a row straight into the store without signing anyone in; `me_` learns of it when a
  // sign-in or loadInfoWithPhone() looks it up.
  KLTUserEntityPtr storedUser(const Json& values) {
    auto user = KLTUserEntity::insert();
    user->updateSync([&] { user->setValuesForKeysWithDictionary(values); });
    return user;
  }

  // Code sign-in of a phone; the server's reply is `reply` with the phone added and, where the test leaves them
  // out, the role and status of an account without a role. `asGiven` sends the reply as it stands: a shape no
  // server sends, to see what the client takes from it.
  void codeSignIn(const std::string& phone, Json reply, bool asGiven = false) {
    // `reply` is a copy, so the caller's value stays as it was. A phone already in it is
    // overwritten by the argument.
    reply["phone"] = phone;
    if (!asGiven) {
      if (!reply.contains("user_type")) reply["user_type"] = 0;
      if (!reply.contains("user_status")) reply["user_status"] = 1;
    }
    auto scripted = fixture::Reply::json(reply);
    // Marks the reply as departing from the server's contract on purpose, as the other malformed
    // replies in these tests are.
    if (asGiven) scripted.breaksContract();
    server_.route("*", pathOf("verifyAccount"), scripted);
    // The code, value and encryption are fixed, and the code sign-in test reads the same three
    // back from the request. A failing ASSERT_TRUE ends this helper, not the test that called it.
    auto outcome = run(me_->verifyLogin(phone, std::string("1234"), std::string("v"), std::string("e")));
    ASSERT_TRUE(outcome.completed) << (outcome.error ? outcome.error->description : "no answer");
  }

  // The aliases in the order they were set. A sign-out sets an empty one, which is listed too.
  std::vector<std::string> aliases() const {
    std::vector<std::string> out;
    for (const auto& call : device::PushClient::shared().recorder().calls("setAlias")) {
      out.push_back(call.args["alias"].get<std::string>());
    }
    return out;
  }

  fixture::FixtureServer server_;
  std::shared_ptr<di::Container> previous_, container_;
  std::shared_ptr<KLTMe> me_;
  // Runs on over the whole test and is not reset between calls of run(), so a test that expects
  // exact values in `configLoads_` has to count the earlier runs as well.
  int delivered_ = 0;
  std::vector<int> configLoads_;  // values delivered when each load started
};

TEST_F(CurrentUserTest, AutomaticSignInFailsWithoutAUsableStoredSignIn) {
  struct Case {
    const char* name;
    Json storedRow;  // added before the attempt (the latest sign-in), or null
    std::optional<Json> reply;
    std::int64_t code;
    std::size_t requests;
  };
  // The cases share one store and build on each other. Each added row has a later lastLoginTime
  // (10, 20, 30, 40), so it is the one the attempt picks. The last case adds none: it finds the
  // row of phone 4, whose session "OLD" and type 25 are still usable, and so gets as far as the
  // request.
  const Case cases[] = {
      {"empty store", nullptr, std::nullopt, 1000, 0},
      {"no session", {{"phone", "1"}, {"user_type", 75}, {"lastLoginTime", 10}}, std::nullopt, 1000, 0},
      {"no role", {{"phone", "2"}, {"session_id", "S"}, {"user_type", 0}, {"lastLoginTime", 20}}, std::nullopt,
       1000, 0},
      {"role absent", {{"phone", "3"}, {"session_id", "S"}, {"lastLoginTime", 30}}, std::nullopt, 1000, 0},
      {"empty session in the reply", {{"phone", "4"}, {"session_id", "OLD"}, {"user_type", 25},
                                      {"lastLoginTime", 40}},
       Json{{"session_id", ""}, {"oid", "u4"}, {"phone", "4"}, {"user_type", 25}}, 1000, 1},
      {"request error", nullptr, Json{{"error", "服务器忙"}}, 500, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The requests are counted per case: 0 where the stored row already rules the sign-in out, 1
    // where the reply does.
    server_.clearRequests();
    if (!c.storedRow.is_null()) storedUser(c.storedRow);
    // Only the request error is answered with status 500. The empty session comes with a 200 and
    // is refused by the client, with the same code 1000 as a missing stored sign-in.
    if (c.reply) answer("autoLogin", *c.reply, c.code == 500 ? 500 : 200);
    auto outcome = run(me_->autoLogin());
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.values.empty());
    EXPECT_EQ(outcome.error->code, c.code);
    // Code 1000 is the client's own error with its own domain and text; for a failed request the
    // description is the text the server sent under "error".
    if (c.code == 1000) {
      EXPECT_EQ(outcome.error->domain, "com.tesmar.kolumta");
      EXPECT_EQ(outcome.error->description, "登录信息有误，重新登录");
    } else {
      EXPECT_EQ(outcome.error->description, "服务器忙");
    }
    EXPECT_EQ(server_.requestCount(), c.requests);
    // Anything a failed attempt had queued would take effect here, before the checks that nobody
    // is signed in.
    dispatch::drain();
    EXPECT_FALSE(me_->sessionId());
    EXPECT_FALSE(me_->userInfo());
  }
  // This row got as far as a request twice, in the last two cases. Its session is still the old
  // one and its time still 40, not the fixed clock's.
  auto last = KLTUserEntity::findByPhone("4");
  EXPECT_EQ(last->session_id(), "OLD") << "nothing stored";
  EXPECT_DOUBLE_EQ(*last->lastLoginTime(), 40);
  EXPECT_TRUE(aliases().empty());
  EXPECT_TRUE(configLoads_.empty());
}

TEST_F(CurrentUserTest, AutomaticSignInTakesTheLatestUserAndStoresTheNewSession) {
  // The decoy: it has a session and a role too, but its lastLoginTime of 5 is earlier than the
  // other row's 10.
  storedUser({{"phone", "137"}, {"oid", "u0"}, {"session_id", "OTHER"}, {"user_type", 25}, {"lastLoginTime", 5}});
  auto user = storedUser(
      {{"phone", "138"}, {"oid", "u1"}, {"name", "王"}, {"session_id", "OLD"}, {"user_type", 75}, {"lastLoginTime", 10}});
  // The type and name differ from the stored 75 and "王" on purpose, so that storing more than the
  // session would show below.
  const Json reply = {{"session_id", "NEW"}, {"oid", "u1"}, {"phone", "138"}, {"user_type", 25}, {"name", "ignored"}};
  answer("autoLogin", reply);

  auto outcome = run(me_->autoLogin());
  ASSERT_TRUE(outcome.completed);
  EXPECT_EQ(outcome.values, std::vector<Json>{reply});
  const auto& request = server_.lastRequest();
  EXPECT_EQ(request.method, "PUT");
  EXPECT_EQ(request.field("session_id"), "OLD");

  EXPECT_EQ(me_->sessionId(), "NEW");
  EXPECT_EQ(me_->userInfo(), user);
  EXPECT_EQ(foundation::valueForKeyPath(*me_, "userInfo.oid"), Json("u1"));
  EXPECT_EQ(api::currentSessionId(), "NEW") << "every later request carries the new session";
  EXPECT_EQ(KLTSignedInUser::userId(), "u1");
  EXPECT_EQ(aliases(), std::vector<std::string>{"u1"});
  // run() had counted one value when the load started. The code sign-in loads earlier, with 0
  // counted.
  EXPECT_EQ(configLoads_, std::vector<int>{1}) << "the configuration is asked for once, after the reply was sent";

  // The new session is readable from `me_` before this; the record is checked once the queued work
  // has run.
  dispatch::drain();
  EXPECT_EQ(user->session_id(), "NEW");
  EXPECT_DOUBLE_EQ(*user->lastLoginTime(), kNowMs / 1000.0);
  EXPECT_EQ(user->user_type(), 75) << "the reply's other keys are not stored";
  EXPECT_EQ(user->name(), "王");
  // Both come from the record's 75, not from the reply's 25: the other role of a teacher is a
  // parent, 25.
  EXPECT_EQ(me_->currentUserType(), 75);
  EXPECT_EQ(me_->otherUserType(), 25);
}

TEST_F(CurrentUserTest, CodeSignInStoresTheReplyAndTheLaterPhoneIsTheNextCandidate) {
  answer("getVerifyCode", {{"value", "v"}, {"encryption", "e"}});
  // Waited for without run(), so `delivered_` stays 0 and the 0 expected in `configLoads_` below
  // belongs to the sign-in alone.
  auto code = rx::waitFor(me_->getLoginVerify(std::string("138")));
  ASSERT_TRUE(code.completed);
  EXPECT_EQ(server_.lastRequest().field("phone"), "138");
  EXPECT_EQ(server_.lastRequest().field("code"), "t58mnvpa//kxug7lefyzTaWulm");

  // Without a type, and with a key that names no field of the record.
  codeSignIn("138", {{"oid", "u1"}, {"session_id", "S1"}, {"name", "李"}, {"user_status", 41}, {"unknown", "x"}},
             true);
  const auto& request = server_.lastRequest();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.field("rand_chars"), "1234");
  EXPECT_EQ(request.field("value"), "v");
  EXPECT_EQ(request.field("encryption"), "e");

  auto first = KLTUserEntity::findByPhone("138");
  ASSERT_TRUE(first);
  EXPECT_EQ(me_->userInfo(), first);
  EXPECT_EQ(me_->sessionId(), "S1");
  EXPECT_EQ(first->oid(), "u1");
  EXPECT_EQ(first->name(), "李");
  EXPECT_EQ(first->session_id(), "S1");
  // The reply was sent as given, so codeSignIn() did not fill in the 0; it comes from the client.
  EXPECT_EQ(first->user_type(), 0) << "an absent type is stored as 0";
  EXPECT_EQ(me_->currentUserType(), 0);
  EXPECT_EQ(configLoads_, std::vector<int>{0}) << "loaded before the reply is sent";

  // Five seconds on, the second sign-in gets a later lastLoginTime than the first, and that makes
  // phone 139 the row findLastByField() returns. On an unmoved clock the two would tie.
  foundation::Clock::setFixedNow(kNowMs + 5000);
  // The type as a text.
  codeSignIn("139", {{"oid", "u2"}, {"session_id", "S2"}, {"user_type", "75"}}, true);
  auto second = KLTUserEntity::findByPhone("139");
  ASSERT_TRUE(second);
  // The text "75" is stored as the number.
  EXPECT_EQ(second->user_type(), 75);
  EXPECT_EQ(KLTUserEntity::findLastByField(std::string("lastLoginTime")), second);
  EXPECT_EQ(aliases(), (std::vector<std::string>{"u1", "u2"}));

  // A reply without a phone cannot sign anyone in: it fails and nothing is taken from it.
  server_.route("*", pathOf("verifyAccount"),
                fixture::Reply::json(Json{{"session_id", "S3"}, {"oid", "u3"}}).breaksContract());
  // The phone was in the request, but the record is looked up by the reply's phone. With none
  // there, the user and session of 139 stay, no alias is set, and the store still holds two rows.
  auto outcome = run(me_->verifyLogin(std::string("140"), std::string("1"), std::nullopt, std::nullopt));
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(me_->userInfo(), second);
  EXPECT_EQ(me_->sessionId(), "S2");
  EXPECT_EQ(aliases().back(), "u2");
  EXPECT_EQ(KLTUserEntity::fetchByPredicate(std::nullopt).size(), 2u);
}

TEST_F(CurrentUserTest, ActivationStoresTheUserAndKeepsTheSession) {
  codeSignIn("138", {{"oid", "u1"}, {"session_id", "S1"}, {"user_status", 41}});
  // The user comes nested under "user" and without a session_id, so the session S1 checked below
  // can only be the one from the sign-in.
  answer("activationAccount", {{"user", {{"phone", "138"}, {"oid", "u1"}, {"name", "张"}, {"user_type", 25}}}});
  auto outcome = run(me_->activationAccountWithName(std::nullopt));
  ASSERT_TRUE(outcome.completed);
  EXPECT_FALSE(server_.lastRequest().field("name")) << "no name is not sent";
  auto user = KLTUserEntity::findByPhone("138");
  EXPECT_EQ(me_->userInfo(), user);
  EXPECT_EQ(user->name(), "张");
  EXPECT_EQ(user->user_type(), 25);
  EXPECT_EQ(me_->sessionId(), "S1");
  EXPECT_EQ(configLoads_.size(), 1u) << "activation does not load the configuration";
  // Activation sets the alias again, even though the id is the same.
  EXPECT_EQ(aliases(), (std::vector<std::string>{"u1", "u1"}));
}

TEST_F(CurrentUserTest, RoleChoiceNeedsASignedInUserWhenTheServerAnswers) {
  // The server accepts the choice, so the error below is raised by the client after the reply, for
  // want of a signed-in user.
  answer("chooseRole", {{"user_type", 75}});
  auto outcome = run(me_->chooseRole(KLTUserTypeTeacher));
  ASSERT_TRUE(outcome.error);
  EXPECT_TRUE(outcome.values.empty());
  EXPECT_EQ(outcome.error->domain, "com.tesmar.klt.client");
  EXPECT_EQ(outcome.error->code, 1234);
  EXPECT_EQ(outcome.error->description, "请确保已成功登录!");
  EXPECT_EQ(server_.requestCount(), 1u) << "the request is still sent";

  // The route for the role choice is still in place; the sign-in is the one thing that changes
  // before the same call succeeds. The type starts at 0, filled in by codeSignIn().
  codeSignIn("138", {{"oid", "u1"}, {"session_id", "S1"}});
  outcome = run(me_->chooseRole(KLTUserTypeTeacher));
  ASSERT_TRUE(outcome.completed);
  EXPECT_EQ(outcome.values, (std::vector<Json>{Json{{"user_type", 75}}}));
  EXPECT_EQ(server_.lastRequest().field("user_type"), "75");
  EXPECT_EQ(server_.lastRequest().field("session_id"), "S1");
  dispatch::drain();
  EXPECT_EQ(KLTUserEntity::findByPhone("138")->user_type(), 75);
  EXPECT_EQ(me_->currentUserType(), 75);

  answer("chooseRole", {{"error", "不行"}}, 403);
  outcome = run(me_->chooseRole(KLTUserTypeParent));
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->code, 403);
  // Drained before the check, so that a role written late by the failed switch would be seen.
  dispatch::drain();
  EXPECT_EQ(me_->currentUserType(), 75) << "a failed switch changes nothing";
}

TEST_F(CurrentUserTest, BadRepliesFailTheSignInStepsAndNothingIsTakenFromThem) {
  // The session and the role 75 are both needed: without them the automatic sign-in below would
  // fail before sending, and the check for one more request per reply would not hold.
  codeSignIn("138", {{"oid", "u1"}, {"session_id", "S1"}, {"user_type", 75}});
  const auto user = me_->userInfo();
  ASSERT_TRUE(user);
  const std::string badReply = "服务器返回的数据有误，请稍后再试";
  const std::string loginInfo = "登录信息有误，重新登录";
  // Kept apart from the wrong shapes because the expected text depends on it: a reply that is no
  // JSON object reads as a bad reply for each operation, while a wrong object reads as the
  // operation's own text.
  const auto notObjects = fixture::notJsonObjectReplies();
  // One sign-in step: the URL key to script, the call that sends it, and the objects it must
  // refuse with the text that refusal gives.
  struct Operation {
    std::string key;
    std::function<rx::Signal<Json>()> send;
    std::vector<Json> wrongShapes;  // objects without what the step reads
    std::string wrongShapeText;
  };
  const std::vector<Operation> operations = {
      {"getVerifyCode", [&] { return me_->getLoginVerify(std::string("138")); },
       {Json{{"ok", 1}}, Json{{"value", ""}, {"encryption", "e"}}, Json{{"value", "v"}},
        Json{{"value", 7}, {"encryption", 7}}},
       badReply},
      {"verifyAccount",
       [&] { return me_->verifyLogin(std::string("138"), std::string("1234"), std::string("v"), std::string("e")); },
       {Json{{"ok", 1}}, Json{{"session_id", "S9"}, {"oid", "u9"}}, Json{{"phone", "138"}, {"session_id", nullptr}},
        Json{{"phone", "138"}, {"session_id", ""}}, Json{{"phone", 7}, {"session_id", 7}}},
       badReply},
      // A session given as a number or a boolean is no session: it must not be stored as "7" or "1".
      {"autoLogin", [&] { return me_->autoLogin(); },
       {Json{{"ok", 1}}, Json{{"session", "S9"}}, Json{{"session_id", 7}, {"oid", "u1"}, {"phone", "138"}},
        Json{{"session_id", true}, {"oid", "u1"}, {"phone", "138"}}, Json{{"session_id", 7.5}},
        Json{{"session_id", Json::array({"S9"})}}},
       loginInfo},
      // The role choice reads nothing from its reply: any object will do.
      {"chooseRole", [&] { return me_->chooseRole(KLTUserTypeParent); }, {}, ""},
  };
  for (const auto& op : operations) {
    // The replies that are no objects come first and the operation's wrong shapes after them, so
    // the index alone tells the two apart further down.
    std::vector<std::pair<std::string, fixture::Reply>> rows = notObjects;
    for (const auto& shape : op.wrongShapes)
      rows.emplace_back(shape.dump(), fixture::Reply::json(shape).breaksContract());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const auto& [name, reply] = rows[i];
      const bool notObject = i < notObjects.size();
      SCOPED_TRACE(op.key + ": " + name);
      server_.route("*", pathOf(op.key), reply);
      const auto before = server_.requestCount();
      auto outcome = run(op.send());
      ASSERT_TRUE(outcome.error);
      EXPECT_TRUE(outcome.values.empty());
      EXPECT_EQ(server_.requestCount(), before + 1);
      // For the automatic sign-in the two texts differ: an array gives the bad reply text, while
      // {"session_id": 7} gives the one asking to sign in again.
      EXPECT_EQ(KPAddition::errorMessage(*outcome.error), notObject ? badReply : op.wrongShapeText);
      dispatch::drain();
      // The replies carry other values, such as session S9 and user u9, and the role choice asks
      // for parent, 25. S1, the same record, 75 and a single row therefore show that nothing got
      // through.
      EXPECT_EQ(me_->sessionId(), "S1");
      EXPECT_EQ(me_->userInfo(), user);
      EXPECT_EQ(user->session_id(), "S1");
      EXPECT_EQ(user->user_type(), 75);
      EXPECT_EQ(KLTUserEntity::fetchByPredicate(std::nullopt).size(), 1u);
    }
  }
  EXPECT_EQ(configLoads_.size(), 1u) << "only the first sign-in loaded the configuration";
  // The next request still carries the session.
  answer("chooseRole", {{"user_type", 75}});
  ASSERT_TRUE(run(me_->chooseRole(KLTUserTypeTeacher)).completed);
  EXPECT_EQ(server_.lastRequest().field("session_id"), "S1");
}

TEST_F(CurrentUserTest, RenameSendsOnlyTheNameAndLeavesTheRecordToTheCaller) {
  codeSignIn("138", {{"oid", "u1"}, {"session_id", "S1"}, {"name", "李"}});
  answer("editInfo", {{"name", "新名"}});
  auto outcome = run(me_->updateName(std::string("新名")));
  ASSERT_TRUE(outcome.completed);
  const auto& request = server_.lastRequest();
  EXPECT_EQ(request.method, "PUT");
  // The two are the name and the session, checked next.
  EXPECT_EQ(request.formFields.size(), 2u) << "no password fields";
  EXPECT_EQ(request.field("name"), "新名");
  EXPECT_EQ(request.field("session_id"), "S1");
  dispatch::drain();
  // The reply holds the new name, yet the record keeps the old one: writing it is left to whoever
  // called updateName().
  EXPECT_EQ(me_->userInfo()->name(), "李");
}

TEST_F(CurrentUserTest, SignOutClearsTheSessionAndEverythingThatFollowsIt) {
  codeSignIn("138", {{"oid", "u1"}, {"session_id", "S1"}, {"user_type", 75}});
  // Taken from the default container that startProcess() set. The lists are filled here so that
  // the sign-out has something to empty.
  auto classes = di::getBeanFromDIContainer<KLTClass>();
  classes->refreshTeacherClasses(Json{{"clazzs", Json::array({{{"oid", "c1"}}})}});
  classes->refreshParentClasses(Json{{"students", Json::array({{{"oid", "s1"}}})}});
  KLTMSIPManager::shareInstance().addServer(std::string("10.0.0.1:8080"), 1);
  int loginShown = 0;
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      KLTShowLoginNotification, [&](const foundation::Notification& n) {
        ++loginShown;
        EXPECT_FALSE(n.object.has_value());
      });
  const auto user = me_->userInfo();
  // Subscribed after the sign-in, and nothing is sent at subscription, so the single 0 expected
  // later is the sign-out's.
  std::vector<Json> roles;
  auto roleSub = me_->didChangeRole().subscribe([&](const Json& v) { roles.push_back(v); });

  me_->logout();
  // These checks stand before the drain on purpose: the session, the server addresses, the alias,
  // the login notice and the class lists are all dealt with by the time logout() returns.
  EXPECT_FALSE(me_->sessionId());
  EXPECT_FALSE(api::currentSessionId());
  EXPECT_FALSE(KLTMSIPManager::shareInstance().hasEnabelServerAddress());
  EXPECT_EQ(device::PushClient::shared().alias(), "");
  // One sign-out clears the alias twice, hence two empty entries after u1.
  EXPECT_EQ(aliases(), (std::vector<std::string>{"u1", "", ""}));
  EXPECT_EQ(loginShown, 1);
  EXPECT_TRUE(classes->teacherClasses()->empty());
  EXPECT_TRUE(classes->parentClasses()->empty());
  // The one request is the code sign-in's; signing out is done without the server.
  EXPECT_EQ(server_.requestCount(), 1u) << "no request";

  dispatch::drain();
  // The same record remains the current one, with its session gone and its type 0. A type of 0 has
  // no counterpart, so the other type is 0 as well.
  EXPECT_EQ(me_->userInfo(), user) << "the record stays";
  EXPECT_FALSE(user->session_id());
  EXPECT_EQ(user->user_type(), 0);
  EXPECT_EQ(me_->currentUserType(), 0);
  EXPECT_EQ(me_->otherUserType(), 0);

  EXPECT_EQ(roles, std::vector<Json>{0});

  // Signed out, nobody is left to sign out: a second sign-out, or the 401 of a request that left before, changes
  // and announces nothing (an announced role would fetch the role's lists again, each answered 401 again).
  me_->logout();
  // The text is still returned for display; only the sign-out it would set off is left out, as
  // there is no session to end.
  EXPECT_EQ(KPAddition::errorMessage(foundation::Error("net", 401, "登录已过期")), "登录已过期");
  dispatch::drain();
  EXPECT_EQ(loginShown, 1);
  EXPECT_EQ(aliases().size(), 3u);
  EXPECT_EQ(roles, std::vector<Json>{0});
  roleSub.dispose();

  // The stored row has lost its session and role, so the attempt stops before sending and the
  // count stays at 1.
  auto again = run(me_->autoLogin());
  ASSERT_TRUE(again.error);
  EXPECT_EQ(again.error->code, 1000) << "the next launch finds no session";
  EXPECT_EQ(server_.requestCount(), 1u);
}

TEST_F(CurrentUserTest, AnUnauthorisedErrorTextSignsTheUserOut) {
  codeSignIn("138", {{"oid", "u1"}, {"session_id", "S1"}, {"user_type", 25}});
  int loginShown = 0;
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      KLTShowLoginNotification, [&](const foundation::Notification&) { ++loginShown; });
  answer("chooseRole", {{"error", "登录已过期"}}, 401);
  auto outcome = run(me_->chooseRole(KLTUserTypeTeacher));
  ASSERT_TRUE(outcome.error);
  // The failed request leaves the session in place. Turning its error into a text, as the next
  // step does, is what signs the user out, so errorMessage() has a side effect whenever it is
  // given a 401.
  EXPECT_EQ(me_->sessionId(), "S1") << "the error alone signs nobody out";

  EXPECT_EQ(KPAddition::errorMessage(*outcome.error), "登录已过期");
  EXPECT_FALSE(me_->sessionId());
  EXPECT_EQ(loginShown, 1);
  dispatch::drain();
  EXPECT_EQ(KLTUserEntity::findByPhone("138")->user_type(), 0);
}

TEST_F(CurrentUserTest, SessionAndRecordSignalsFollowSignInAndSignOut) {
  std::vector<std::optional<std::string>> sessions;
  std::vector<std::optional<std::string>> records;  // the oid of each new record
  // Folded with && in both subscriptions, so a single value delivered off the main thread leaves
  // it false.
  bool onMain = true;
  auto sessionSub = me_->didChangeSessionId().subscribe([&](const std::optional<std::string>& v) {
    onMain = onMain && dispatch::isMainThread();
    sessions.push_back(v);
  });
  auto recordSub = me_->didChangeUserInfo().subscribe([&](const KLTUserEntityPtr& record) {
    onMain = onMain && dispatch::isMainThread();
    records.push_back(record ? record->oid() : std::nullopt);
  });
  codeSignIn("138", {{"oid", "u1"}, {"session_id", "S1"}});
  dispatch::drain();
  // A role choice changes the record, not which record is the user's.
  answer("chooseRole", {{"user_type", 75}});
  ASSERT_TRUE(run(me_->chooseRole(KLTUserTypeTeacher)).completed);
  dispatch::drain();
  me_->logout();
  dispatch::drain();
  // The sign-out announces the missing session but no new record, because the same record stays
  // current with its fields cleared.
  EXPECT_EQ(sessions, (std::vector<std::optional<std::string>>{"S1", std::nullopt}));
  EXPECT_EQ(records, (std::vector<std::optional<std::string>>{"u1"}));
  EXPECT_TRUE(onMain);
  sessionSub.dispose();
  recordSub.dispose();
}

TEST_F(CurrentUserTest, RoleAndNameSignalsFollowTheRecordOnTheMainThread) {
  std::vector<Json> roles, names;
  bool onMain = true;
  auto roleSub = me_->didChangeRole().subscribe([&](const Json& v) {
    onMain = onMain && dispatch::isMainThread();
    roles.push_back(v);
  });
  auto nameSub = me_->didChangeName().subscribe([&](const Json& v) {
    onMain = onMain && dispatch::isMainThread();
    names.push_back(v);
  });
  dispatch::drain();
  EXPECT_TRUE(roles.empty()) << "nothing at subscription";

  codeSignIn("138", {{"oid", "u1"}, {"session_id", "S1"}, {"name", "李"}});
  answer("chooseRole", {{"user_type", 75}});
  ASSERT_TRUE(run(me_->chooseRole(KLTUserTypeTeacher)).completed);
  dispatch::drain();
  ASSERT_TRUE(run(me_->chooseRole(KLTUserTypeParent)).completed);
  dispatch::drain();
  auto user = me_->userInfo();
  // Written on the record itself, since updateName() leaves the record as it is.
  user->updateSync([&] { user->setName(std::string("新名")); });
  dispatch::drain();
  me_->logout();
  dispatch::drain();

  // The steps in order: 0 from the sign-in's filled-in type, 75 for teacher, 25 for parent, 0 from
  // the sign-out. The name is not cleared by the sign-out and so changes just twice.
  EXPECT_EQ(roles, (std::vector<Json>{0, 75, 25, 0}));
  EXPECT_EQ(names, (std::vector<Json>{"李", "新名"}));
  EXPECT_TRUE(onMain);

  // Another record becoming the current user is a change too; none at all reads as null.
  storedUser({{"phone", "139"}, {"user_type", 75}, {"name", "赵"}});
  me_->loadInfoWithPhone(std::string("139"));
  // No row has this phone, so the current user becomes none. Both loads come before one drain, and
  // each is still reported: 75 from the row of 139, then null.
  me_->loadInfoWithPhone(std::string("nobody"));
  dispatch::drain();
  EXPECT_EQ(roles, (std::vector<Json>{0, 75, 25, 0, 75, nullptr}));
  EXPECT_EQ(names.back(), nullptr);
  EXPECT_FALSE(me_->currentUserType());
  EXPECT_EQ(me_->otherUserType(), 0);

  // A change of a record that is no longer the current user's is not reported.
  user->updateSync([&] { user->setUser_type(KLTUserTypeTeacher); });
  dispatch::drain();
  EXPECT_EQ(roles.size(), 6u);
  roleSub.dispose();
  nameSub.dispose();
}

TEST_F(CurrentUserTest, ASignedInUserOutlivesARestart) {
  codeSignIn("138", {{"oid", "u1"}, {"session_id", "S1"}, {"user_type", 75}});
  // The default container shares ownership of the old one, so it is cleared along with the two
  // members. The old user is thus gone and its queued work done before the store is closed and
  // opened again.
  di::setDefaultContainer(nullptr);
  me_.reset();
  container_.reset();
  dispatch::drain();
  restartStore();
  startProcess();
  // A new process starts without a user even though the row is stored; the automatic sign-in is
  // what brings it back.
  EXPECT_FALSE(me_->userInfo());

  answer("autoLogin", {{"session_id", "S2"}, {"oid", "u1"}, {"phone", "138"}, {"user_type", 75}});
  auto outcome = run(me_->autoLogin());
  ASSERT_TRUE(outcome.completed) << (outcome.error ? outcome.error->description : "no answer");
  // S1 was read from the reopened store, as no earlier object is left that could have supplied it.
  EXPECT_EQ(server_.lastRequest().field("session_id"), "S1");
  EXPECT_EQ(foundation::valueForKeyPath(*me_, "userInfo.oid"), Json("u1"));
  EXPECT_EQ(me_->currentUserType(), 75);
  EXPECT_EQ(me_->sessionId(), "S2");
}

// The older block operations send nothing and change nothing: the rename sent after them is the only request
// the server receives, and by its reply none of their blocks has been called and the signed-in user is the same.
TEST_F(CurrentUserTest, OlderBlockOperationsSendNothingAndChangeNothing) {
  codeSignIn("138", {{"oid", "u1"}, {"session_id", "S1"}, {"user_type", 75}});
  // A complete second account, so that loading by id u2 or signing in with phone 139 would have a
  // record to switch to.
  storedUser({{"phone", "139"}, {"oid", "u2"}, {"session_id", "S9"}, {"user_type", 25}});
  const auto user = me_->userInfo();
  const std::size_t before = server_.requestCount();
  // Counts successes and failures alike, so a block called with an error would show too.
  int calls = 0;
  auto done = [&](const Json&) { ++calls; };
  auto failed = [&](const foundation::Error&) { ++calls; };
  const std::optional<std::string> phone("139"), text("x");
  me_->loginWithAccount(phone, text, done, failed);
  me_->autoLoginWithCompletion(done, failed);
  me_->registerWithAccount(phone, text, text, done, failed);
  me_->getVeriCode(phone, done, failed);
  me_->resetPassword(text, phone, text, text, text, done, failed);
  me_->loadInfoWithUId(std::string("u2"));
  dispatch::drain();

  answer("editInfo", {{"name", "新名"}});
  ASSERT_TRUE(run(me_->updateName(std::string("新名"))).completed);
  EXPECT_EQ(calls, 0);
  // The one added request is the rename, confirmed by its path on the next check.
  EXPECT_EQ(server_.requestCount(), before + 1);
  EXPECT_EQ(server_.lastRequest().path, pathOf("editInfo"));
  EXPECT_EQ(me_->userInfo(), user);
  EXPECT_EQ(me_->sessionId(), "S1");
  EXPECT_EQ(me_->currentUserType(), 75);
}

TEST_F(CurrentUserTest, LaunchParamsAreReadAndWrittenByKey) {
  // Before anything is set, the nested key reads as empty and does not fail.
  EXPECT_FALSE(foundation::valueForKeyPath(*me_, "launchParams.isOpenKolumtaUrl"));
  me_->setValueForKey("launchParams", Json{{"isOpenKolumtaUrl", true}, {"openUrlLastCommponent", "invite"}});
  // Writing this key is ignored without an error, whereas launchParams takes its value through the
  // same call.
  me_->setValueForKey("sessionId", "forged");
  EXPECT_EQ(foundation::valueForKeyPath(*me_, "launchParams.openUrlLastCommponent"), Json("invite"));
  EXPECT_FALSE(me_->sessionId()) << "the session is not writable from outside";
}

}  // namespace currentusertest
