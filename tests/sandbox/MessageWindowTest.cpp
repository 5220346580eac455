// The class message windows of get_clazz_messages: read along the store's index of class and time, they answer
// what a walk over every message of the school answers, also after messages changed class or time or went away.
#include <algorithm>

#include "sandbox/Operations.h"
#include "tests/sandbox/SandboxFixture.h"

namespace sandboxtest {
namespace messagewindowtest {

using MessageWindowTest = SandboxFixture;

constexpr std::int64_t kBase = 1'700'000'000'000;

// What the whole walk finds: the messages of the asked classes (each once) in the window, newest first, one
// instant's messages by id, at most `limit`.
std::vector<std::string> walked(sandbox::SandboxStore& store, const std::vector<std::string>& classes,
                                std::optional<std::int64_t> begin, std::optional<std::int64_t> end, std::size_t limit) {
  std::vector<std::pair<std::int64_t, std::string>> found;
  for (const auto& [id, message] : store.all("messages")) {
    const auto at = sandbox::num(message, "created_at");
    if (!sandbox::contains(classes, sandbox::str(message, "clazz_id"))) continue;
    if ((begin && at <= *begin) || (end && at >= *end)) continue;
    found.emplace_back(at, id);
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  std::vector<std::string> ids;
  for (const auto& [at, id] : found)
    if (ids.size() < limit) ids.push_back(id);
  return ids;
}

TEST_F(MessageWindowTest, IndexedWindowsAnswerWhatTheWalkOverEveryMessageFinds) {
  const std::string parent = sessionOf(kParent);  // a member of both classes
  inSandbox([&] {
  auto& store = server->store();
  const Json sample = store.all("messages").begin()->second;
  // 300 more messages over both classes, three to an instant, then one moved to the other class and later in time,
  // one moved back in time, one gone: the index must follow each write.
  char id[32];
  for (int i = 0; i < 300; ++i) {
    std::snprintf(id, sizeof id, "5e99%020d", i);
    Json message = sample;
    message["oid"] = id;
    message["clazz_id"] = i % 4 == 0 ? kClassB : kClassA;
    message["created_at"] = kBase + (i / 3) * 1000;
    store.put("messages", id, message);
  }
  auto moved = *store.get("messages", "5e9900000000000000000001");
  moved["clazz_id"] = kClassB;
  moved["created_at"] = kBase + 500'000;
  store.put("messages", "5e9900000000000000000001", moved);
  auto older = *store.get("messages", "5e9900000000000000000010");
  older["created_at"] = kBase - 1;
  store.put("messages", "5e9900000000000000000010", older);
  store.remove("messages", "5e9900000000000000000020");
  });

  const std::int64_t tie = kBase + 30 * 1000;  // an instant of three messages
  struct Case {
    const char* name;
    std::string classIds;
    std::vector<std::string> classes;  // the classes the walk takes
    std::optional<std::int64_t> begin, end;
  } cases[] = {
      {"latest page", kClassA, {kClassA}, std::nullopt, std::nullopt},
      {"both classes", kClassA + "," + kClassB, {kClassA, kClassB}, std::nullopt, std::nullopt},
      {"a class asked twice", kClassB + "," + kClassB, {kClassB}, std::nullopt, std::nullopt},
      {"page before an instant of three", kClassA, {kClassA}, std::nullopt, tie},
      {"new since an instant of three", kClassA, {kClassA}, tie, std::nullopt},
      {"new since long ago, capped", kClassA + "," + kClassB, {kClassA, kClassB}, 0, std::nullopt},
      {"closed window", kClassA + "," + kClassB, {kClassA, kClassB}, kBase + 10 * 1000, kBase + 40 * 1000},
      {"window before everything", kClassA, {kClassA}, std::nullopt, kBase - 1'000'000'000},
      {"window after everything", kClassB, {kClassB}, kBase + 1'000'000'000, std::nullopt},
      {"the moved message's instant", kClassB, {kClassB}, kBase + 499'999, kBase + 500'001},
      {"a class that is not the member's", "5b0000000000000000000099", {}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Params params{{"clazz_ids", c.classIds}, {"user_type", "25"}};
    if (c.begin) params.emplace_back("begin_message_time", std::to_string(*c.begin));
    if (c.end) params.emplace_back("end_message_time", std::to_string(*c.end));
    auto reply = api("GET", "get_clazz_messages", params, parent);
    ASSERT_EQ(reply.status, 200) << reply.raw;
    std::vector<std::string> ids;
    for (const auto& m : reply.body["messages"]) ids.push_back(m["oid"].get<std::string>());
    EXPECT_EQ(ids, inSandbox([&] { return walked(server->store(), c.classes, c.begin, c.end, c.begin ? 200 : 20); }));
  }
}

TEST_F(MessageWindowTest, IndexIsRebuiltFromTheFileAtTheNextStart) {
  const std::string teacher = sessionOf(kTeacher);
  const Json sent = sendMessage(teacher, kClassA, "after a restart too");
  const auto at = sent["created_at"].get<std::int64_t>();
  startServer();
  const std::string parent = sessionOf(kParent);
  auto reply = api("GET", "get_clazz_messages", {{"clazz_ids", kClassA}, {"begin_message_time", std::to_string(at - 1)}},
                   parent);
  ASSERT_EQ(reply.body["messages"].size(), 1u) << reply.raw;
  EXPECT_EQ(reply.body["messages"][0]["oid"], sent["oid"]);
}

}  // namespace messagewindowtest
}  // namespace sandboxtest
