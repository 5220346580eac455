// The entity helpers and the message, comment and read-state entities with their finders.

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <limits>
#include <thread>

#include "StoreFixture.h"
#include "platform/dispatch/Dispatch.h"
#include "store/KLTMessageEntity.h"
#include "store/KLTReadEntity.h"
#include "tests/support/HeapInUse.h"

namespace entitytest {

using foundation::Json;
using objectstore::Predicate;

// Checks how message, comment and read-state objects are built from JSON dictionaries, found again
// through their finders and kept in step with the rows under them. Rows come from insertWithParam
// or a find-or-insert call, changes run inside updateSync or updateAsync, and work on the store's
// own context goes through onStore. Signals and asynchronous results arrive through the dispatch
// queue, so a test calls dispatch::drain before it looks at them. While someone holds an entity, a
// finder hands back that same object; tests that need a freshly read one must therefore let go of
// their handles first.
class EntityTest : public StoreFixture {
 protected:
  // Takes the same dictionary path as server data, so the key mapping applies here too. It does
  // not save; a test that later rolls the context back has to save first or lose the row.
  KLTMessageEntityPtr message(const std::string& user, const std::string& clazz, const std::string& oid,
                              std::int64_t createdAt, std::int64_t state) {
    return KLTMessageEntity::insertWithParam(
        Json{{"user_id", user}, {"clazz_id", clazz}, {"oid", oid}, {"created_at", createdAt}, {"state", state}});
  }
  // A null entry becomes "nil" and a message without an oid "?", so a wrong result shows up as a
  // readable list difference instead of a crash.
  static std::vector<std::string> oids(const std::vector<KLTMessageEntityPtr>& messages) {
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(m ? m->oid().value_or("?") : "nil");
    return out;
  }
};

// One value can be read under two names: send_user_id also answers as from_id, and clazz_id as
// group_id. An unknown key is dropped without making the insert fail.
TEST_F(EntityTest, DictionariesAreAppliedWithTheKeyMappingAndNumberRules) {
  auto m = KLTMessageEntity::insertWithParam(Json{{"send_user_id", "t1"},
                                                  {"clazz_id", "c1"},
                                                  {"created_at", "1700000000123"},
                                                  {"message_confirm_status", "2"},
                                                  {"unknown_key", "ignored"},
                                                  {"look_student_ids", Json::array({"s1"})}});
  ASSERT_TRUE(m);
  EXPECT_EQ(m->send_user_id(), "t1");
  EXPECT_EQ(m->from_id(), "t1");
  EXPECT_EQ(m->clazz_id(), "c1");
  EXPECT_EQ(m->group_id(), "c1");
  // The time was given as text but comes back as a JSON number, so the conversion happens when the
  // dictionary is applied, not when the value is read.
  EXPECT_EQ(m->valueForKey("created_at"), Json(1700000000123LL));
  EXPECT_EQ(m->message_confirm_status(), 2);
  EXPECT_FALSE(m->valueForKey("unknown_key"));
  EXPECT_EQ(m->look_student_ids(), Json::array({"s1"}));

  m->updateSync([&] {
    m->setValuesForKeysWithDictionary(Json{{"created_at", 1700000000999.75}, {"content", nullptr}});
  });
  EXPECT_EQ(m->created_at(), 1700000000999LL) << "the fraction is dropped";
  EXPECT_FALSE(m->content());

  // A value that is no number, nor a text that is one, leaves the stored one; so does a status too big for its
  // attribute (it was cut to 32 bits and became another status).
  for (const Json& bad : {Json("abc"), Json("12ab"), Json(""), Json("-"), Json(true), Json::array({5}),
                          Json(std::numeric_limits<std::int64_t>::max()), Json(4294967297LL)}) {
    // 4294967297 is 2^32 + 1, which would become status 1 if cut to 32 bits. It has to stay last
    // in the list, because the check after the loop expects it as the stored time.
    SCOPED_TRACE(bad.dump());
    m->updateSync(
        [&] { m->setValuesForKeysWithDictionary(Json{{"created_at", bad}, {"message_confirm_status", bad}}); });
    // The two numbers in the list do fit a 64-bit time and replace created_at, so the old time is
    // expected only after the values that are not numbers.
    if (!bad.is_number()) {
      EXPECT_EQ(m->created_at(), 1700000000999LL);
    }
    EXPECT_EQ(m->message_confirm_status(), 2);
  }
  // The same kind of input is treated differently by attribute: a time loses its fraction, while a
  // status of 1.5 is refused whole. 1e308 lies far beyond the 64-bit limit of about 9.2e18, so the
  // time left by the loop's last turn stays.
  m->updateSync(
      [&] { m->setValuesForKeysWithDictionary(Json{{"message_confirm_status", 1.5}, {"created_at", 1e308}}); });
  EXPECT_EQ(m->message_confirm_status(), 2) << "a status has no fraction";
  EXPECT_EQ(m->created_at(), 4294967297LL) << "a time beyond the 64-bit range is no time";
  // A sign followed by digits is a number, unlike the lone "-" refused above.
  m->updateSync([&] { m->setValuesForKeysWithDictionary(Json{{"message_confirm_status", "-1"}}); });
  EXPECT_EQ(m->message_confirm_status(), -1);
  // A boolean is no count: it is not stored as 1.
  m->updateSync([&] { m->setValuesForKeysWithDictionary(Json{{"look_student_count", 4}}); });
  m->updateSync([&] { m->setValuesForKeysWithDictionary(Json{{"look_student_count", true}}); });
  EXPECT_EQ(m->look_student_count(), 4);

  auto comment = KLTCommentEntity::insertWithParam(Json{{"to_user_id", "p1"}, {"from_user_id", "t1"}});
  EXPECT_EQ(comment->to_id(), "p1");
  EXPECT_EQ(comment->from_id(), "t1");
}

// A null or absent value must not be treated as "no condition": dropping it would widen the search
// to other users' rows, and a find-or-insert would then write into one of them.
TEST_F(EntityTest, ConditionsWithAMissingValueMatchNothing) {
  message("u1", "c1", "m1", 1, 1);
  message("u2", "c1", "m2", 2, 1);
  EXPECT_TRUE(KLTMessageEntity::findByUserId(std::nullopt, "c1").empty()) << "no user: nobody's rows";
  EXPECT_FALSE(KLTMessageEntity::findByUserIdMessageId(std::nullopt, "m1"));
  EXPECT_TRUE(
      KLTMessageEntity::fetchByPredicate(KPDBHelper::andPredicateWithCondition(Json{{"user_id", nullptr}})).empty());
  EXPECT_FALSE(KLTMessageEntity::fetchOrInsertByCondition(Json{{"user_id", nullptr}, {"oid", nullptr}}))
      << "an all-null find-or-insert neither overwrites a row nor makes one";
  EXPECT_FALSE(KLTMessageEntity::findOrInsertByUserId(std::nullopt, "m1", std::nullopt));
  // Fetching without a predicate returns the whole table, so a count of 2 proves that none of the
  // refused calls above added a row.
  EXPECT_EQ(KLTMessageEntity::fetchByPredicate(std::nullopt).size(), 2u);
  EXPECT_EQ(KLTMessageEntity::findByUserIdMessageId("u1", "m1")->user_id(), "u1");

  // Numbers match by value, also through their text form.
  EXPECT_EQ(KLTMessageEntity::fetchByPredicate(KPDBHelper::andPredicateWithCondition(Json{{"state", "1"}})).size(), 2u);
  // Joining an empty list gives no predicate, and fetchByPredicate reads a missing predicate as
  // "all rows". A caller that builds its list dynamically must check for this before fetching.
  EXPECT_FALSE(KPDBHelper::andPredicateWithPredicates({}));
  EXPECT_FALSE(KPDBHelper::orPredicateWithPredicates({}));
}

TEST_F(EntityTest, FetchLimitsOffsetsAndSorts) {
  for (int i = 1; i <= 4; ++i) message("u1", "c1", "m" + std::to_string(i), i, 1);
  // The false asks for descending order, giving m4, m3, m2, m1. The limit comes before the offset
  // in the call: skipping one and taking two leaves m3 and m2, whereas swapped arguments would
  // give m2 alone.
  auto byTime = KPDBHelper::sortWithCondition({{"created_at", false}});
  EXPECT_EQ(oids(KLTMessageEntity::fetchByPredicate(std::nullopt, 2, 1, byTime)),
            (std::vector<std::string>{"m3", "m2"}));
  // A limit of 0 means no limit, not an empty result.
  EXPECT_EQ(KLTMessageEntity::fetchByPredicate(std::nullopt, 0, 0, {}).size(), 4u);
}

// isNew is not stored with the row. It stays true as long as the inserting object lives, and an
// object built later from the same row starts with false.
TEST_F(EntityTest, TheNewFlagBelongsToTheObjectInstance) {
  auto made = KLTMessageEntity::insertWithParam(Json{{"user_id", "u1"}, {"oid", "m1"}});
  EXPECT_TRUE(made->isNew());
  auto sameRow = KLTMessageEntity::findOrInsertByUserId("u1", "m1", std::nullopt);
  EXPECT_EQ(sameRow, made);
  EXPECT_TRUE(sameRow->isNew()) << "still held in memory";
  // Both handles have to go before the restart; a surviving one could be handed out again with its
  // flag still set.
  made.reset();
  sameRow.reset();
  dispatch::drain();
  restartStore();
  auto fetched = KLTMessageEntity::findOrInsertByUserId("u1", "m1", std::nullopt);
  ASSERT_TRUE(fetched);
  EXPECT_FALSE(fetched->isNew());
}

TEST_F(EntityTest, ThreadsThatFindOrInsertTheSameMissingRowAtOnceMakeOneRow) {
  // Messages of a class the app did not know yet are stored and counted on several threads at once: each must find
  // the one row of the class's read state (or of the message), never make a second one beside it.
  struct Case {
    const char* what;
    std::function<bool(const std::string& id)> findOrInsert;
    // Counts the rows stored for one id. It is needed beside findOrInsert because two threads
    // could each get a non-null object and still have made two rows.
    std::function<std::size_t(const std::string& id)> rows;
  };
  const Case cases[] = {
      {"read state", [](const std::string& id) { return KLTReadEntity::findOrInsertByUserId("u1", id) != nullptr; },
       [](const std::string& id) { return KLTReadEntity::findByUserId("u1", id).size(); }},
      {"message",
       [](const std::string& id) { return KLTMessageEntity::findOrInsertByUserId("u1", id, std::nullopt) != nullptr; },
       [](const std::string& id) {
         return KLTMessageEntity::fetchByPredicate(KPDBHelper::andPredicateWithCondition(Json{{"user_id", "u1"}, {"oid", id}}))
             .size();
       }},
  };
  // Each case makes 8 × 40 = 320 calls, which must end in 40 rows.
  constexpr int kThreads = 8, kIds = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Serves as a starting gate: each thread adds one and spins until all eight have arrived.
    // Without it the first thread could finish its ids before the last one starts, and nothing
    // would collide.
    std::atomic<int> ready{0};
    std::atomic<int> missing{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&] {
        ++ready;
        while (ready < kThreads) std::this_thread::yield();
        // The threads walk the ids in the same order, so they keep meeting at the same missing
        // row. A null result counts as a failure here and is asserted after the join.
        for (int i = 0; i < kIds; ++i) missing += !c.findOrInsert(std::string(c.what) + std::to_string(i));
      });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(missing, 0);
    for (int i = 0; i < kIds; ++i) EXPECT_EQ(c.rows(std::string(c.what) + std::to_string(i)), 1u) << i;
  }
}

TEST_F(EntityTest, EntityObjectsNobodyHoldsLeaveAlmostNothingBehind) {
  // A class screen reads thousands of messages and lets them go when it closes: the registries of live objects
  // (entity objects, and the store's objects under them) keep at most a small entry for each, not the objects.
  constexpr int kMessages = 5000;
  for (int i = 0; i < kMessages; ++i) message("u1", "c1", "m" + std::to_string(i), i, 1);
  // Waits for the storage queue and then drains the dispatched blocks, so that leftovers of the
  // 5000 inserts do not blur the measurement. The same pair runs again before the second reading.
  KPManagedObject::storage()->storageQueue()->sync([] {});
  dispatch::drain();
  const auto heap = testheap::heapInUse;
  // What any read allocates once (prepared statements) comes before the measure.
  EXPECT_EQ(KLTMessageEntity::fetchByPredicate(std::nullopt, 10, 0, {}).size(), 10u);
  dispatch::drain();
  const double before = heap();
  {
    // The vector lives in its own block so that its messages are released before the heap is read
    // again. The lower bound of 1000 bytes each, 5,000,000 in total, shows that the measurement
    // notices the objects at all; otherwise the final check could pass without meaning anything.
    auto all = KLTMessageEntity::fetchByPredicate(std::nullopt, 0, 0, {});
    ASSERT_EQ(all.size(), std::size_t(kMessages));
    EXPECT_GT(heap() - before, kMessages * 1000.0) << "the messages took memory";
  }
  KPManagedObject::storage()->storageQueue()->sync([] {});
  dispatch::drain();
  // 200 bytes for each of 5000 messages allows just under 1,000,000 bytes to remain, room for
  // small registry entries but not for the objects.
  EXPECT_LT((heap() - before) / kMessages, 200.0) << "bytes left per message nobody holds";
}

// The rows are laid out so that each finder has something to leave out: another class (c3),
// another user (u2), and the states -1, 0 and 2 beside the sent state 1.
TEST_F(EntityTest, MessageFinders) {
  message("u1", "c1", "old", 100, 1);
  message("u1", "c2", "mid", 200, 1);
  message("u1", "c1", "queued", 300, -1);
  message("u1", "c2", "failed", 400, 2);
  message("u1", "c3", "other", 500, 1);
  message("u2", "c1", "foreign", 600, 0);

  EXPECT_EQ(oids(KLTMessageEntity::findByUserId("u1", "c1,c2")),
            (std::vector<std::string>{"failed", "queued", "mid", "old"}));
  EXPECT_EQ(oids(KLTMessageEntity::findByUserId("u1", "c3")), (std::vector<std::string>{"other"}));
  // An empty class list and a missing one both match nothing; neither stands for "all classes".
  EXPECT_TRUE(KLTMessageEntity::findByUserId("u1", "").empty());
  EXPECT_TRUE(KLTMessageEntity::findByUserId("u1", std::nullopt).empty());

  // "failed" at 400 and "queued" at 300 are newer, but their states are 2 and -1, so the message
  // at 200 wins. For u2 the only row has state 0, hence no result.
  EXPECT_EQ(KLTMessageEntity::latestMessageByUserId("u1", "c1,c2")->oid(), "mid") << "only sent messages count";
  EXPECT_EQ(KLTMessageEntity::ealiestMessageByUserId("u1", "c1,c2")->oid(), "old");
  EXPECT_FALSE(KLTMessageEntity::latestMessageByUserId("u2", "c1"));

  // Sorted because the finder's order is not part of the check. States -1 and 0 count as unsent,
  // while the failed message with state 2 does not.
  auto unsent = oids(KLTMessageEntity::findAllUnSentMessage());
  std::sort(unsent.begin(), unsent.end());
  EXPECT_EQ(unsent, (std::vector<std::string>{"foreign", "queued"})) << "every user's";
}

// A window is a page of history, and its start is the "before" value for the next older page. If a
// page stopped in the middle of an instant, the messages left out at that instant would be skipped
// by the next page, which looks strictly before it.
TEST_F(EntityTest, MessageWindowsNeverPartAnInstantAndBringTheUntimedLast) {
  message("u1", "c1", "a1", 100, 1);
  message("u1", "c1", "a2", 200, 1);
  message("u1", "c1", "a3", 300, 1);
  message("u1", "c1", "a3'", 300, 2);
  message("u1", "c1", "a4", 400, -1);
  message("u1", "c2", "b1", 150, 1);
  message("u1", "c2", "b2", 300, 1);
  message("u1", "c2", "b3", 500, 1);
  // Inserted directly because the message helper would set created_at. A row without a time
  // belongs to no dated page and comes only once nothing older is left.
  KLTMessageEntity::insertWithParam(Json{{"user_id", "u1"}, {"clazz_id", "c1"}, {"oid", "untimed"}});
  // The times 350 and 450 lie between those of the wanted rows, so a missing filter on user or
  // class would show up in the newest window.
  message("u2", "c1", "foreign", 350, 1);
  message("u1", "c3", "other", 450, 1);
  // The newest first; messages of one instant, in no set order among themselves, come sorted here.
  auto listed = [](const std::vector<KLTMessageEntityPtr>& messages, std::size_t ordered) {
    auto out = oids(messages);
    // The min keeps the iterator inside the vector when a window returns fewer messages than the
    // case expects, so the comparison fails normally.
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(std::min(ordered, out.size())), out.end());
    return out;
  };
  struct Case {
    const char* name;
    std::optional<std::string> user;
    std::optional<std::int64_t> before;
    std::size_t count;
    std::vector<std::string> messages;
    std::size_t ordered;  // how many of them come in a set order
    // The time of the oldest message in the window, or nothing once the end of the history is
    // reached.
    std::optional<std::int64_t> start;
  };
  // In the first case three are asked for: 500, 400, and then one at 300. Since a3, a3' and b2
  // share that instant, five come back with start 300. The second case gets exactly three and
  // start 100, and going on from 100, as the fourth does, brings the untimed message.
  const std::vector<Case> cases = {
      {"the newest three take every message of the third one's instant", "u1", std::nullopt, 3,
       {"b3", "a4", "a3", "a3'", "b2"}, 2, 300},
      {"before an instant, exactly as many as asked", "u1", 300, 3, {"a2", "b1", "a1"}, 3, 100},
      {"fewer than asked: the oldest reached, with the untimed", "u1", 300, 4, {"a2", "b1", "a1", "untimed"}, 4,
       std::nullopt},
      {"nothing older but the untimed", "u1", 100, 3, {"untimed"}, 1, std::nullopt},
      {"nobody signed in: nothing", std::nullopt, std::nullopt, 3, {}, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto window = KLTMessageEntity::findWindowByUserId(c.user, "c1,c2", c.before, c.count);
    EXPECT_EQ(listed(window.messages, c.ordered), c.messages);
    EXPECT_EQ(window.start, c.start);
    // Stays empty until the callback has run, which tells a callback that never came from an empty
    // window. The drain must happen within this turn, as the callback writes to a local variable.
    std::optional<KLTMessageEntity::Window> read;
    KLTMessageEntity::findWindowByUserIdAsync(c.user, "c1,c2", c.before, c.count,
                                              [&](KLTMessageEntity::Window w) { read = std::move(w); });
    dispatch::drain();
    ASSERT_TRUE(read);
    EXPECT_EQ(listed(read->messages, c.ordered), c.messages);
    EXPECT_EQ(read->start, c.start);
  }
  // What a list holds from a window's start on.
  EXPECT_EQ(listed(KLTMessageEntity::findByUserIdSince("u1", "c1,c2", 300), 2),
            (std::vector<std::string>{"b3", "a4", "a3", "a3'", "b2"}));
  // The lower bound is inclusive, and without one the untimed message is listed too: eight dated
  // rows and that one make nine.
  EXPECT_EQ(KLTMessageEntity::findByUserIdSince("u1", "c1,c2", std::nullopt).size(), 9u);
}

TEST_F(EntityTest, FindOrInsertOfAMessagePrefersTheKey) {
  auto local =
      KLTMessageEntity::insertWithParam(Json{{"user_id", "u1"}, {"oid", "provisional"}, {"message_key", "k1"}});
  // The key k1 decides although the oid differs, and the match does not rewrite the oid: the next
  // call still finds the row by "provisional", its empty key counting as none.
  EXPECT_EQ(KLTMessageEntity::findOrInsertByUserId("u1", "server-id", "k1"), local);
  EXPECT_EQ(KLTMessageEntity::findOrInsertByUserId("u1", "provisional", ""), local);
  auto fresh = KLTMessageEntity::findOrInsertByUserId("u1", "m9", std::nullopt);
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(fresh->isNew());
  EXPECT_EQ(fresh->oid(), "m9");
  EXPECT_EQ(fresh->user_id(), "u1");
  // With neither an oid nor a key there is nothing to identify a message, so no row is made. The
  // final count of 2 covers the local row and m9.
  EXPECT_FALSE(KLTMessageEntity::findOrInsertByUserId("u1", "", ""));
  EXPECT_EQ(KLTMessageEntity::fetchByPredicate(std::nullopt).size(), 2u);
}

TEST_F(EntityTest, CommentsOfAMessage) {
  auto m = KLTMessageEntity::insertWithParam(Json{{"user_id", "u1"}, {"oid", "m1"}});
  std::vector<KLTCommentEntityPtr> comments;
  // Created in the order 3, 1, 2, so that a list in insertion order would fail the checks on
  // commentList.
  for (int t : {3, 1, 2}) {
    auto c = KLTCommentEntity::findOrInsertCommentById("c" + std::to_string(t));
    c->updateSync([&] { c->setValuesForKeysWithDictionary(Json{{"created_at", t}}); });
    comments.push_back(c);
  }
  EXPECT_FALSE(KLTCommentEntity::findOrInsertCommentById(""));

  std::vector<KLTMessageEntity::CommentPreview> seen;
  auto subscription = m->didChangeComments().subscribe([&](const auto& preview) { seen.push_back(preview); });
  m->updateSync([&] { m->addCommentSet(comments); });
  auto list = m->commentList();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]->oid(), "c1");
  EXPECT_EQ(list[1]->oid(), "c2");
  EXPECT_EQ(list[2]->oid(), "c3");
  EXPECT_EQ(list[0]->message(), m);

  m->updateSync([&] { m->removeAllComments(); });
  EXPECT_TRUE(m->commentList().empty());
  EXPECT_EQ(KLTCommentEntity::findCommentsByIds("c1,c2,c3").size(), 3u) << "the comment rows stay";
  dispatch::drain();
  // Each signal carries the state as of its own change: the first preview still counts three
  // comments, although the list was already empty before this drain.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].count, 3u);
  EXPECT_EQ(seen[0].latest, list);
  EXPECT_EQ(seen[1].count, 0u);
  EXPECT_TRUE(seen[1].latest.empty());
}

// A window's messages come with their comments read, so a card has them at once even while the storage queue is
// busy (a save stalled on the disk). The kept list follows every change, also one made around the entity.
TEST_F(EntityTest, CommentsReadWithAWindowAreThereAtOnceAndFollowEveryChange) {
  auto first = KLTCommentEntity::findOrInsertCommentById("k1");
  {
    auto m = message("u1", "c1", "m1", 100, 1);
    m->updateSync([&] { m->addCommentSetObject(first); });
    // The save protects the message and its comment from the rollback further down, which discards
    // unsaved changes. The end of the block then lets go of m, so the window has to read the
    // message anew.
    onStore([&] { store_->save(); });
  }
  const auto window = KLTMessageEntity::findWindowByUserId("u1", "c1", std::nullopt, 5);
  ASSERT_EQ(window.messages.size(), 1u);
  const auto shown = window.messages[0];

  std::promise<void> release;
  // Blocks the storage queue until release is set, so any read that needs the queue gets stuck
  // behind it.
  store_->scheduleBlock([busy = release.get_future().share()] { busy.wait(); });
  // Runs on another thread so that a blocked read ends in a failed expectation after ten seconds
  // instead of hanging the test.
  auto read = std::async(std::launch::async, [&] { return shown->commentList(); });
  const bool atOnce = read.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // Must come before read.get(): if the read were waiting for the queue, get would otherwise never
  // return.
  release.set_value();
  EXPECT_TRUE(atOnce) << "the card waited for the storage queue";
  EXPECT_EQ(read.get(), std::vector<KLTCommentEntityPtr>{first});

  // Set from the comment's side, and undone by a rollback before any save.
  auto second = KLTCommentEntity::findOrInsertCommentById("k2");
  // The link is made on the comment's managed object, bypassing the message's own methods, and
  // still has to appear in the message's list at once. The rollback must then take it out again.
  onStore([&] {
    second->managedObject()->setRelated("message", shown->managedObject());
    EXPECT_EQ(shown->commentList().size(), 2u);
    store_->managedObjectContext()->rollback();
  });
  EXPECT_EQ(shown->commentList(), std::vector<KLTCommentEntityPtr>{first});
  shown->updateSync([&] { shown->removeCommentSetObject(first); });
  EXPECT_TRUE(shown->commentList().empty());
}

// A message of many comments keeps only what its card shows: the count and the newest four. The others stay in the
// store, and the whole list is read from it when asked, oldest first, as it stands then.
TEST_F(EntityTest, AMessageKeepsTheCountAndTheNewestFourAndReadsTheRestWhenAsked) {
  constexpr int kComments = 30;
  std::string ids;
  {
    auto m = message("u1", "c1", "m1", 100, 1);
    std::vector<KLTCommentEntityPtr> comments;
    // Stored in another order than their times, so that neither the rows' order nor the ids' gives the newest.
    for (int i = 0; i < kComments; ++i) {
      // 7 and 30 share no factor, so the thirty steps hit each time from 1 to 30 exactly once, in
      // the order 1, 8, 15, 22, 29, 6 and so on.
      const int at = (i * 7) % kComments + 1;
      auto c = KLTCommentEntity::findOrInsertCommentById("k" + std::to_string(at));
      c->updateSync([&] { c->setValuesForKeysWithDictionary(Json{{"created_at", at}}); });
      comments.push_back(c);
      ids += (ids.empty() ? "k" : ",k") + std::to_string(at);
    }
    m->updateSync([&] { m->addCommentSet(comments); });
    onStore([&] { store_->save(); });
  }
  const auto window = KLTMessageEntity::findWindowByUserId("u1", "c1", std::nullopt, 5);
  ASSERT_EQ(window.messages.size(), 1u);
  const auto shown = window.messages[0];
  auto timesOf = [](const std::vector<KLTCommentEntityPtr>& list) {
    std::vector<std::int64_t> out;
    for (const auto& c : list) out.push_back(c->created_at().value_or(-1));
    return out;
  };

  auto preview = shown->commentPreview();
  EXPECT_EQ(preview.count, std::size_t(kComments));
  // The preview holds the newest four but lists them oldest first, like commentList.
  EXPECT_EQ(timesOf(preview.latest), (std::vector<std::int64_t>{27, 28, 29, 30}));
  // Emptied so that the test's own copy does not keep the four comments alive; the count below
  // must come from what the message holds.
  preview = {};
  // Every comment read again, then let go: only those the message holds stay alive.
  std::vector<std::weak_ptr<KLTCommentEntity>> read;
  // The vector returned by the finder lives until the loop ends, so all thirty weak pointers are
  // taken from live objects. After that, comments without another owner expire.
  for (const auto& c : KLTCommentEntity::findCommentsByIds(ids)) read.push_back(c);
  ASSERT_EQ(read.size(), std::size_t(kComments));
  const auto alive = std::count_if(read.begin(), read.end(), [](const auto& c) { return !c.expired(); });
  EXPECT_EQ(alive, 4) << "the message holds comments its card does not show";

  auto all = shown->commentList();
  ASSERT_EQ(all.size(), std::size_t(kComments));
  for (int i = 0; i < kComments; ++i) EXPECT_EQ(all[std::size_t(i)]->created_at(), i + 1);
  all.clear();

  // A new comment through the message, and one set from the comment's side (then undone by a rollback).
  auto newest = KLTCommentEntity::findOrInsertCommentById("k99");
  newest->updateSync([&] { newest->setValuesForKeysWithDictionary(Json{{"created_at", 99}}); });
  shown->updateSync([&] { shown->addCommentSetObject(newest); });
  // Saved so that the rollback below undoes only what concerns k100 and keeps k99.
  onStore([&] { store_->save(); });
  preview = shown->commentPreview();
  EXPECT_EQ(preview.count, std::size_t(kComments + 1));
  // The comment at 99 pushes the one at 27 out of the kept four, while the count rises from 30 to
  // 31.
  EXPECT_EQ(timesOf(preview.latest), (std::vector<std::int64_t>{28, 29, 30, 99}));
  auto aside = KLTCommentEntity::findOrInsertCommentById("k100");
  aside->updateSync([&] { aside->setValuesForKeysWithDictionary(Json{{"created_at", 100}}); });
  onStore([&] {
    aside->managedObject()->setRelated("message", shown->managedObject());
    // The unsaved link already counts inside the store block, giving 32, and the count falls back
    // to 31 after the rollback.
    EXPECT_EQ(shown->commentPreview().count, std::size_t(kComments + 2));
    EXPECT_EQ(shown->commentList().back(), aside);
    store_->managedObjectContext()->rollback();
  });
  EXPECT_EQ(shown->commentPreview().count, std::size_t(kComments + 1));
  EXPECT_EQ(shown->commentList().back(), newest);
  // Unlinks all 31 comments, not just the four the message keeps in memory.
  shown->updateSync([&] { shown->removeAllComments(); });
  EXPECT_EQ(shown->commentPreview().count, 0u);
  EXPECT_TRUE(shown->commentList().empty());
}

TEST_F(EntityTest, ChangeSignalsSendNewValuesOnTheMainThread) {
  auto m = KLTMessageEntity::insertWithParam(Json{{"user_id", "u1"}, {"oid", "m1"}, {"state", -1}});
  std::vector<std::optional<Json>> states;
  bool onMain = true;
  auto subscription = m->didChangeSendState().subscribe([&](const std::optional<Json>& v) {
    // Combined with the earlier value, so a single delivery off the main thread leaves the flag
    // false for good.
    onMain = onMain && dispatch::isMainThread();
    states.push_back(v);
  });
  dispatch::drain();
  EXPECT_TRUE(states.empty()) << "nothing at subscription";
  // Two updates queued back to back must give two signals, 0 and then 1, rather than one with the
  // last value. The lambdas capture m by value, which keeps the entity alive until they run.
  m->updateAsync([m] { m->setState(0); });
  m->updateAsync([m] { m->setState(1); });
  dispatch::drain();
  EXPECT_EQ(states, (std::vector<std::optional<Json>>{Json(0), Json(1)}));
  EXPECT_TRUE(onMain);
}

TEST_F(EntityTest, ReadStateDefaultsFindersAndClearing) {
  // Fixing the clock makes the defaults exact. The units differ: latest_comment_time is in seconds
  // (1,700,000,000.5), the two message times are in milliseconds (1,700,000,000,500).
  foundation::Clock::setFixedNow(1'700'000'000'500);
  auto row = KLTReadEntity::findOrInsertByUserId("u1", "c1");
  ASSERT_TRUE(row);
  EXPECT_DOUBLE_EQ(*row->latest_comment_time(), 1'700'000'000.5);
  EXPECT_DOUBLE_EQ(*row->latest_message_time(), 1'700'000'000'500.0);
  EXPECT_DOUBLE_EQ(*row->latest_receive_message_time(), 1'700'000'000'500.0);
  EXPECT_EQ(row->unread_comments(), Json::array());
  // A new row has an empty array of unread comments but no unread count at all, so readers must
  // handle the missing value as well as 0.
  EXPECT_FALSE(row->unread_message_count());

  row->updateSync([&] {
    row->setUnread_message_count(4);
    row->setUnread_comments(Json::array({{{"oid", "c1"}}}));
  });
  // The clock moves on so that defaults applied a second time would be visible as a changed time.
  foundation::Clock::setFixedNow(1'800'000'000'000);
  auto again = KLTReadEntity::findOrInsertByUserId("u1", "c1");
  EXPECT_EQ(again, row);
  EXPECT_DOUBLE_EQ(*again->latest_comment_time(), 1'700'000'000.5) << "existing values are never touched";
  EXPECT_EQ(again->unread_comments()->size(), 1u);

  auto other = KLTReadEntity::findOrInsertByUserId("u1", "c2");
  auto third = KLTReadEntity::findOrInsertByUserId("u1", "c3");
  auto foreign = KLTReadEntity::findOrInsertByUserId("u2", "c1");
  for (const auto& r : {other, third, foreign}) r->updateSync([&] { r->setUnread_message_count(2); });
  EXPECT_FALSE(KLTReadEntity::findOrInsertByUserId(std::nullopt, "c1"));

  EXPECT_EQ(KLTReadEntity::findByUserId("u1", "c1,c2").size(), 2u);
  // Leaving out the class list here means all of the user's classes, unlike the message finder,
  // where a missing list matches nothing.
  EXPECT_EQ(KLTReadEntity::findByUserId("u1").size(), 3u);
  EXPECT_TRUE(KLTReadEntity::findByUserId(std::nullopt).empty()) << "no user: nobody's rows";
  EXPECT_TRUE(KLTReadEntity::findByUserId(std::nullopt, "c1").empty());

  // Sets the counts of c1 and c2 to 0 for u1 alone. The untouched 2 in c3 and in u2's c1 shows
  // that both the class and the user limit the change.
  KLTReadEntity::clearUnreadMessageCountByUserId("u1", "c1,c2");
  dispatch::drain();
  EXPECT_EQ(row->unread_message_count(), 0);
  EXPECT_EQ(other->unread_message_count(), 0);
  EXPECT_EQ(third->unread_message_count(), 2);
  EXPECT_EQ(foreign->unread_message_count(), 2);
}

}  // namespace entitytest
