// A transaction of the sandbox's store rolled back: the documents, the message index and the sessions it holds in
// memory are what its file holds, as a store opened afresh on the file reads them.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "sandbox/SandboxStore.h"

namespace sandboxtest {
namespace storerollbacktest {

using sandbox::Json;
using sandbox::SandboxStore;

// Every document of every kind, the class's message window and the sessions, as one value to compare.
Json everything(const SandboxStore& store) {
  Json all = Json::object();
  for (const auto& kind : store.kinds())
    for (const auto& [id, doc] : store.all(kind)) all["docs"][kind][id] = doc;
  for (const Json* message : store.classMessages("c1", std::nullopt, std::nullopt, 100))
    all["window"].push_back(message->value("oid", ""));
  for (const std::string id : {"s1", "s2"}) {
    const auto session = store.session(id);
    all["sessions"][id] = session ? Json{session->userId, session->revoked} : Json();
  }
  return all;
}

TEST(StoreRollbackTest, ARolledBackTransactionLeavesMemoryAsTheFileHasIt) {
  QTemporaryDir dir;
  const std::string file = dir.path().toStdString() + "/s.sqlite";
  std::string error;
  auto store = SandboxStore::open(file, &error);
  ASSERT_TRUE(store) << error;
  store->put("users", "u1", Json{{"oid", "u1"}, {"name", "甲"}});
  store->put("messages", "m1", Json{{"oid", "m1"}, {"clazz_id", "c1"}, {"created_at", 1000}});
  store->putSession({"s1", "u1", false});
  const Json before = everything(*store);
  const std::uint64_t userWrittenAt = store->writtenAt("users", "u1");

  store->begin();
  store->put("users", "u1", Json{{"oid", "u1"}, {"name", "乙"}});
  store->put("users", "u2", Json{{"oid", "u2"}, {"name", "丙"}});
  store->put("messages", "m2", Json{{"oid", "m2"}, {"clazz_id", "c1"}, {"created_at", 2000}});
  store->remove("messages", "m1");
  store->putSession({"s1", "u1", true});
  store->putSession({"s2", "u2", false});
  store->rollback();

  EXPECT_EQ(everything(*store), before);
  auto reopened = SandboxStore::open(file, &error);
  ASSERT_TRUE(reopened) << error;
  EXPECT_EQ(everything(*reopened), before);
  // What was made from a document before the rollback is known to be older than it.
  EXPECT_GT(store->writtenAt("users", "u1"), userWrittenAt);
}

}  // namespace storerollbacktest
}  // namespace sandboxtest
