// The store stack: save policy, failed saves, restarts, unreadable files and the one-store-per-file rule.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "StoreFixture.h"
#include "platform/di/Container.h"
#include "store/KLTFeedbackEntity.h"
#include "store/KLTMessageEntity.h"
#include "store/KLTStoreRegistration.h"
#include "store/KLTUserEntity.h"

namespace storestacktest {

using foundation::Json;

// Checks when the store writes its file and what becomes of the data when a save fails, the store
// restarts or the file cannot be read. Work goes through the storage queue, and the tests steer it
// with `dispatch::drain()`, which lets queued work and its save finish, or with a semaphore that
// holds the queue while more blocks pile up. `saveCount()` and the log lines then tell how many
// saves ran and why. Only one store may hold the file at a time, so a test that makes its own
// store closes the fixture's first and lets its own go before opening another.
class StoreStackTest : public StoreFixture {};

TEST_F(StoreStackTest, SavesOnlyWhenSomethingChangedAndOnceTheQueueDrains) {
  onStore([] {});
  dispatch::drain();
  EXPECT_EQ(store_->saveCount(), 0u) << "a block that changes nothing causes no save";

  auto user = KLTUserEntity::insertWithParam(Json{{"phone", "13800000000"}});
  ASSERT_TRUE(user);
  EXPECT_TRUE(KLTUserEntity::findByPhone("13800000000")) << "unsaved inserts are found";
  dispatch::drain();
  // The insert and the lookup after it share one save, made when no request is pending any more.
  EXPECT_EQ(store_->saveCount(), 1u);
  EXPECT_EQ(countLog("KLTDatabase: Triggering save (pendingRequests=0)"), 1u);
  // The stack was built once, at the first store access.
  EXPECT_EQ(countLog("KLTDatabase: Creating managedObjectModel (KLTDataBase)"), 1u);
  EXPECT_EQ(countLog("sqlPath:" + *store_->databasePath()), 1u);
  EXPECT_EQ(countLog("KLTDatabase: Creating managedObjectContext"), 1u);
}

TEST_F(StoreStackTest, SavesAtTheThresholdWhileWorkIsStillQueued) {
  struct Case {
    std::size_t inserts;
    bool savedBeforeDrain;
  };
  // 499 changes stay one short of the threshold and wait for the queue to drain; 500 reach it and
  // are saved while blocks are still queued.
  for (const Case& c : {Case{499, false}, Case{500, true}}) {
    SCOPED_TRACE(c.inserts);
    clearLog();
    const auto savesBefore = store_->saveCount();
    // Holds the storage queue until every block below is queued. Otherwise the queue could run
    // empty right after the inserts and save for that reason, hiding the effect of the threshold.
    dispatch::Semaphore gate;
    std::uint64_t savesAfterBurst = 0;
    store_->scheduleBlock([&] { gate.wait(); });
    store_->scheduleBlock([&, n = c.inserts] {
      auto context = store_->managedObjectContext();
      for (std::size_t i = 0; i < n; ++i) {
        // A failed ASSERT in a lambda leaves just the lambda; the test itself goes on to the
        // checks below.
        ASSERT_FALSE(context->insert("KLTFeedbackEntity")->setText("oid", std::to_string(i)));
      }
    });
    // Runs directly after the inserting block, so it sees a threshold save but not the one made
    // when the queue drains.
    store_->scheduleBlock([&] { savesAfterBurst = store_->saveCount(); });
    store_->scheduleBlock([] {});
    gate.signal();
    dispatch::drain();
    EXPECT_EQ(savesAfterBurst - savesBefore, c.savedBeforeDrain ? 1u : 0u);
    EXPECT_EQ(countLog("Triggering save (unsavedCount=500)"), c.savedBeforeDrain ? 1u : 0u);
    // One save in both cases: with 500 the threshold save leaves nothing over, with 499 the only
    // save is the one at the end.
    EXPECT_EQ(store_->saveCount() - savesBefore, 1u) << "whatever is left is saved once the queue drains";
  }
}

// A scheduled save writes what the blocks queued before it changed, though more work was still queued then (no
// automatic save yet), and only then runs its follow-up, on the storage queue.
TEST_F(StoreStackTest, AScheduledSaveWritesWhatWasQueuedBeforeItsFollowUpRuns) {
  dispatch::Semaphore gate;
  store_->scheduleBlock([&] { gate.wait(); });
  store_->scheduleBlock([&] {
    ASSERT_FALSE(store_->managedObjectContext()->insert("KLTFeedbackEntity")->setText("oid", "f1"));
  });
  const auto savesBefore = store_->saveCount();
  // Starts at a value other than the expected 0, so the check also fails if the follow-up never
  // runs.
  std::size_t unsavedThen = 99;
  std::uint64_t savesThen = 0;
  bool onQueue = false;
  store_->scheduleSave([&] {
    unsavedThen = store_->numberOfUnsavedChanges();
    savesThen = store_->saveCount();
    onQueue = store_->isOnStorageQueue();
  });
  gate.signal();
  dispatch::drain();
  EXPECT_TRUE(onQueue);
  EXPECT_EQ(unsavedThen, 0u);
  EXPECT_EQ(savesThen - savesBefore, 1u);
  EXPECT_EQ(store_->saveCount() - savesBefore, 1u) << "nothing was left to save afterwards";
}

TEST_F(StoreStackTest, SavedDataSurvivesARestart) {
  signIn("u1");
  auto user = KLTUserEntity::insertWithParam(Json{{"phone", "138"}, {"oid", "u1"}, {"lastLoginTime", 12.5}});
  auto message = KLTMessageEntity::insertWithParam(
      Json{{"user_id", "u1"}, {"oid", "m1"}, {"attachment", Json::array({{{"type", "img"}}})}});
  // The rows are let go before the restart, so what is found afterwards has to come from the file.
  user.reset();
  message.reset();
  restartStore();

  auto again = KLTUserEntity::findByPhone("138");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->oid(), "u1");
  EXPECT_EQ(again->lastLoginTime(), 12.5);
  EXPECT_FALSE(again->isNew());
  auto stored = KLTMessageEntity::findByUserIdMessageId("u1", "m1");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->attachment(), Json::array({{{"type", "img"}}}));
}

// A store whose next save fails, as a full disk would make it.
class FlakyDatabase : public KLTDatabase {
 public:
  bool failNextSave = false;

 protected:
  std::optional<foundation::Error> saveContext(objectstore::Context& context) override {
    // Fails once and then resets itself, so the next attempt reaches the real save. The base class
    // is not called on failure, which leaves the changes pending in the context.
    if (failNextSave) {
      failNextSave = false;
      return foundation::Error("objectstore", 5, "disk I/O error");
    }
    return KLTDatabase::saveContext(context);
  }
};

TEST_F(StoreStackTest, AFailedSaveKeepsEveryChangeAndIsRetried) {
  closeStore();
  auto flaky = CoreDataStorage::make<FlakyDatabase>();
  ASSERT_TRUE(flaky);
  KPHelper::useStorage(flaky);

  auto first = KLTFeedbackEntity::insertWithParam(Json{{"user_id", "u1"}, {"oid", "f1"}});
  dispatch::drain();
  // Set only after the insert has been saved, so the save that fails is the one for the edit.
  flaky->failNextSave = true;
  first->updateSync([&] { first->setValueForKey("content", "edited"); });
  dispatch::drain();

  ASSERT_TRUE(flaky->lastSaveError());
  EXPECT_EQ(flaky->lastSaveError()->description, "disk I/O error");
  EXPECT_EQ(countLog("KLTDatabase: Error saving - disk I/O error"), 1u);
  EXPECT_EQ(first->content(), "edited") << "nothing was rolled back";
  std::size_t unsaved = 0;
  // The count is read inside a block on the storage queue, before a save that follows the block
  // could write the pending edit.
  flaky->executeBlock([&] { unsaved = flaky->numberOfUnsavedChanges(); });
  EXPECT_EQ(unsaved, 1u);

  auto second = KLTFeedbackEntity::insertWithParam(Json{{"user_id", "u1"}, {"oid", "f2"}});
  dispatch::drain();
  EXPECT_FALSE(flaky->lastSaveError()) << "the next save wrote everything";

  first.reset();
  second.reset();
  KPHelper::useStorage(nullptr);
  dispatch::drain();
  flaky.reset();
  openStore();
  auto rows = KLTFeedbackEntity::findByUserId("u1");
  ASSERT_EQ(rows.size(), 2u);
  // Finds the existing row: a newly inserted one would have no content, and the check below would
  // fail.
  auto f1 = KLTFeedbackEntity::findOrInsertByUserId("u1", "f1");
  EXPECT_EQ(f1->content(), "edited");
}

TEST_F(StoreStackTest, AWronglyTypedValueIsRefusedWhenWrittenAndNeverBreaksASave) {
  auto message = KLTMessageEntity::insertWithParam(Json{{"user_id", "u1"}, {"oid", "m1"}, {"state", 1}});
  message->updateSync([&] {
    // The refused number must not take the rest of the block with it: `state` keeps its 1 while
    // `content` is stored.
    message->setValueForKey("state", "not a number");
    message->setValueForKey("content", "kept");
  });
  EXPECT_EQ(message->state(), 1);
  dispatch::drain();
  EXPECT_FALSE(store_->lastSaveError());
  message.reset();
  restartStore();
  auto stored = KLTMessageEntity::findByUserIdMessageId("u1", "m1");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->content(), "kept");
  EXPECT_EQ(stored->state(), 1);
}

TEST_F(StoreStackTest, AnUnreadableFileIsMovedAsideAndTheAppStartsEmpty) {
  closeStore();
  const std::string path = foundation::Paths::join(foundation::Paths::cachesDirectory(), "KLTDataBase.sqlite");
  // The temporary stream closes at the end of this statement, so the text is in the file before
  // the store opens it.
  std::ofstream(path) << "this is no store file, just some text that is long enough to look like a header";
  openStore();
  EXPECT_EQ(store_->databasePath(), path);

  EXPECT_FALSE(KLTUserEntity::findByPhone("138"));
  ASSERT_TRUE(KLTUserEntity::insertWithParam(Json{{"phone", "138"}}));
  EXPECT_EQ(countLog("Changed core data model recently?"), 1u);

  std::size_t asideFiles = 0;
  for (const auto& entry : std::filesystem::directory_iterator(foundation::Paths::cachesDirectory())) {
    // `rfind` with position 0 matches only at the start of the name, so this counts files that
    // begin with the prefix.
    asideFiles += entry.path().filename().string().rfind("KLTDataBase.sqlite.unreadable-", 0) == 0;
  }
  EXPECT_EQ(asideFiles, 1u) << "the old file is kept aside, not deleted";
  restartStore();
  EXPECT_TRUE(KLTUserEntity::findByPhone("138")) << "the new store is a proper file";
}

TEST_F(StoreStackTest, TheStoreFileAndItsJournalsAreTheUsersAloneAlsoWhenAnOlderBuildLeftThemOpen) {
  const auto modeOf = [](const std::string& path) {
    // A file that cannot be examined yields 07777, which no real result can equal because those
    // are cut to 0777.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 07777u;
  };
  const mode_t oldMask = ::umask(022);  // the common umask, which leaves new files readable to all
  closeStore();
  const std::string path = foundation::Paths::join(foundation::Paths::cachesDirectory(), "KLTDataBase.sqlite");
  // The file has to be made anew under the umask set above; an existing one would keep the mode it
  // had.
  std::filesystem::remove(path);
  openStore();
  signIn("u1");
  ASSERT_TRUE(KLTUserEntity::insertWithParam(Json{{"phone", "138"}, {"oid", "u1"}, {"session_id", "secret"}}));
  dispatch::drain();
  for (const std::string& file : {path, path + "-wal"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(modeOf(file), 0600u);
  }
  // A store an older build left readable to all is closed to others when the app opens it again.
  closeStore();
  // The results are ignored because the journal need not exist once the store is closed.
  for (const std::string& file : {path, path + "-wal"}) ::chmod(file.c_str(), 0644);
  openStore();
  // The lookup comes before the mode check because the file is opened at the first store access,
  // not when the store is made.
  EXPECT_TRUE(KLTUserEntity::findByPhone("138"));
  EXPECT_EQ(modeOf(path), 0600u);
  ::umask(oldMask);
}

TEST_F(StoreStackTest, OneStorePerFileAndTheFileIsInTheCachesDirectory) {
  registerStoreClasses();
  di::Container container;
  EXPECT_FALSE(container.get<KLTDatabase>()) << "the first store keeps the file";
  EXPECT_TRUE(KLTUserEntity::insert()) << "and keeps working";
  EXPECT_EQ(store_->databaseFileName(), "KLTDataBase.sqlite");
  EXPECT_EQ(store_->storageQueue()->label(), "KLTDatabase");
  closeStore();
  auto made = container.get<KLTDatabase>();
  EXPECT_TRUE(made) << "the name is free again once the first store is gone";
  // Gives the file name back; the fixture could not open its store while this one holds it.
  made.reset();
  openStore();
}

TEST_F(StoreStackTest, ASynchronousCallFromInsideAStoreBlockRunsInPlace) {
  auto message = KLTMessageEntity::insertWithParam(Json{{"user_id", "u1"}, {"oid", "m1"}});
  std::vector<KLTMessageEntityPtr> found;
  // The block already runs on the storage queue, so a lookup that queued itself there and waited
  // would wait for ever.
  message->updateSync([&] {
    message->setState(1);
    found = KLTMessageEntity::findByUserId("u1", "");
    found.push_back(KLTMessageEntity::findByUserIdMessageId("u1", "m1"));
  });
  // The lookup with an empty second argument finds nothing, so the one entry is the row pushed
  // after it.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], message);
}

}  // namespace storestacktest
