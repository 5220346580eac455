#pragma once
// Shared fixture of the object store tests: a small message/comment model, a temporary directory and a serial
// store queue on which the test body runs its store code.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/objectstore/Context.h"

namespace objectstore::test {

inline Model messageModel() {
  Model m;
  m.entity("Message")
      .text("oid")
      .text("user_id")
      .text("clazz_id")
      .int32("state")
      .int64("created_at")
      .real("score")
      .boolean("local")
      .any("attachment")
      .toMany("comments", "Comment", "message")
      .index({"user_id", "clazz_id", "created_at"});
  m.entity("Comment")
      .text("oid")
      .int64("created_at")
      .toOne("message", "Message", "comments")
      .toOne("quoted", "Message");  // no inverse
  m.entity("Person").text("name").toOne("card", "Card", "owner");
  m.entity("Card").text("number").toOne("owner", "Person", "card");
  return m;
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("objectstore-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    queue_ = dispatch::makeSerialQueue("store");
  }
  void TearDown() override {
    context_.reset();
    std::filesystem::remove_all(dir_);
  }

  std::string file(const std::string& name = "store.sqlite") const { return (dir_ / name).string(); }

  // Opens a context on the store queue (an empty path: in memory); fails the test when it cannot be opened.
  std::shared_ptr<Context> open(const std::string& path, Model model = messageModel()) {
    Error error;
    auto context = Context::open(std::move(model), path, queue_, &error);
    EXPECT_TRUE(context) << error.description;
    return context;
  }

  // Runs `body` on the store queue and waits for it.
  void on(const std::function<void()>& body) { queue_->sync(body); }

  static ObjectPtr message(Context& c, const std::string& oid, const std::string& user, const std::string& clazz,
                           std::int64_t createdAt, std::int64_t state = 1) {
    ObjectPtr m = c.insert("Message");
    EXPECT_FALSE(m->setText("oid", oid));
    EXPECT_FALSE(m->setText("user_id", user));
    EXPECT_FALSE(m->setText("clazz_id", clazz));
    EXPECT_FALSE(m->setInteger("created_at", createdAt));
    EXPECT_FALSE(m->setInteger("state", state));
    return m;
  }

  static std::vector<std::string> oids(const std::vector<ObjectPtr>& objects) {
    std::vector<std::string> out;
    for (const ObjectPtr& o : objects) out.push_back(o->text("oid").value_or("<none>"));
    return out;
  }

  std::filesystem::path dir_;
  dispatch::QueuePtr queue_;
  std::shared_ptr<Context> context_;
};

}  // namespace objectstore::test
