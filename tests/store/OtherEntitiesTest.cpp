// Notices, feedback, local data with the homework history, and users.
#include <limits>
#include <map>
#include <utility>

#include "StoreFixture.h"
#include "platform/foundation/JsonUtil.h"
#include "store/KLTFeedbackEntity.h"
#include "store/KLTLocalEntity.h"
#include "store/KLTSystemNoticeEntity.h"
#include "store/KLTUserEntity.h"

namespace otherentitiestest {

using foundation::Json;

// Runs the static store calls of the notice, feedback, homework history and user entities against
// the store the fixture has put in use, and checks the rows they return and leave behind. `notice`
// builds a record as a server reply would carry it, and `noticeIds` cuts rows down to their ids so
// that order and membership compare in one step. Row pointers are compared as well, since storing
// a known id again has to update the existing row instead of adding one. Tests that count saves or
// read after a queued write call `dispatch::drain()` first, and those that care about the file
// call `restartStore()` before reading.
class OtherEntitiesTest : public StoreFixture {};

// `utype` decides who is shown the notice: in the listings below 0 appears for both roles, 25 for
// the parent and 75 for the teacher. No test reads `extra` back; it rides along as a key beside
// the ones that are checked.
Json notice(const std::string& oid, std::int64_t utype, std::int64_t createdAt) {
  return Json{{"oid", oid},
              {"n_type", 2001},
              {"n_utype", utype},
              {"created_at", createdAt},
              {"n_text", "text " + oid},
              {"n_data", {{"clazz_id", "c1"}, {"apply_id", "a1"}}},
              {"extra", 1}};
}

std::vector<std::string> noticeIds(const std::vector<KLTSystemNoticeEntityPtr>& notices) {
  std::vector<std::string> ids;
  // A row without an id shows up as "?" in a failed comparison instead of an empty optional being
  // read.
  for (const auto& n : notices) ids.push_back(n->oid().value_or("?"));
  return ids;
}

TEST_F(OtherEntitiesTest, NoticesAreStoredOncePerUserAndListedByRoleUntilDealtWith) {
  // Five entries go in, and the one without an `oid` is dropped without failing the rest, so four
  // rows come back in the order of the reply.
  Json reply{{"system_notices", Json::array({notice("n1", 0, 100), notice("n2", 25, 300), Json{{"n_text", "no id"}},
                                             notice("n3", 75, 200), notice("n4", 25, 400)})}};
  auto stored = KLTSystemNoticeEntity::receiveSystemNotices(reply, "u1", KLTUserTypeParent);
  ASSERT_TRUE(stored);
  EXPECT_EQ(noticeIds(*stored), (std::vector<std::string>{"n1", "n2", "n3", "n4"}));
  EXPECT_EQ((*stored)[0]->n_data(), (Json{{"clazz_id", "c1"}, {"apply_id", "a1"}}));

  // n4 has the newest time, 400, and would lead the parent's list; once dealt with it has to
  // vanish from it.
  auto dealt = (*stored)[3];
  dealt->updateSync([&] { dealt->setIs_deal(true); });
  // The same notice id under a second user makes a row of its own, so that u1's n2 is untouched
  // and the total becomes five.
  KLTSystemNoticeEntity::receiveSystemNotice(notice("n2", 25, 300), "u2", KLTUserTypeParent);

  // Newest first: n2 at 300 comes before n1 at 100. n3 is left out for its role and n4 because it
  // is dealt with.
  EXPECT_EQ(noticeIds(KLTSystemNoticeEntity::findByUserId("u1", KLTUserTypeParent)), (std::vector<std::string>{"n2", "n1"}));
  EXPECT_EQ(noticeIds(KLTSystemNoticeEntity::findByUserId("u1", KLTUserTypeTeacher)), (std::vector<std::string>{"n3", "n1"}));
  EXPECT_TRUE(KLTSystemNoticeEntity::findByUserId(std::nullopt, KLTUserTypeParent).empty());

  Json refreshed = notice("n1", 0, 100);
  refreshed["n_text"] = "changed";
  auto again = KLTSystemNoticeEntity::receiveSystemNotice(refreshed, "u1", KLTUserTypeParent);
  // The pointer is the one from the first call: a known id is updated in place, so rows held by
  // callers see the new text.
  EXPECT_EQ(again, (*stored)[0]);
  EXPECT_EQ(again->n_text(), "changed");
  // Four rows of u1 and one of u2; receiving n1 again added none.
  EXPECT_EQ(KLTSystemNoticeEntity::fetchByPredicate(std::nullopt).size(), 5u);

  // An empty list is answered with no value at all, not with an empty vector, so callers must test
  // the optional before using it.
  EXPECT_FALSE(
      KLTSystemNoticeEntity::receiveSystemNotices(Json{{"system_notices", Json::array()}}, "u1", KLTUserTypeParent));
  EXPECT_FALSE(KLTSystemNoticeEntity::receiveSystemNotice(notice("n9", 0, 1), "", KLTUserTypeParent));
  EXPECT_FALSE(KLTSystemNoticeEntity::receiveSystemNotice(Json::object(), "u1", KLTUserTypeParent));
  // An id of another kind names no notice: nothing is stored under "7" or "1".
  for (const Json& id : {Json(7), Json(true)}) {
    SCOPED_TRACE(id.dump());
    Json broken = notice("n9", 25, 500);
    broken["oid"] = id;
    EXPECT_FALSE(KLTSystemNoticeEntity::receiveSystemNotice(broken, "u1", KLTUserTypeParent));
  }
  EXPECT_EQ(KLTSystemNoticeEntity::fetchByPredicate(std::nullopt).size(), 5u);

  // A null clears nothing, and a kind or a role the notices do not have is not stored over the row's.
  Json broken = notice("n1", 0, 100);
  broken["n_data"] = nullptr;
  broken["n_type"] = std::numeric_limits<std::int64_t>::max();
  broken["n_utype"] = -1;
  // The record is still accepted and its row returned, although three of its fields are refused
  // one by one.
  ASSERT_EQ(KLTSystemNoticeEntity::receiveSystemNotice(broken, "u1", KLTUserTypeParent), (*stored)[0]);
  EXPECT_EQ((*stored)[0]->n_data(), (Json{{"clazz_id", "c1"}, {"apply_id", "a1"}}));
  EXPECT_EQ((*stored)[0]->n_type(), 2001);
  EXPECT_EQ((*stored)[0]->valueForKey("n_utype"), Json(0));
}

// Three users start from the same rows and take in the same list by three routes: notice by
// notice, as one list, and as a list of deferred entries. The rows of all three must then be
// equal.
TEST_F(OtherEntitiesTest, ANoticeListWrittenInOneBlockStoresWhatNoticesOneByOneStore) {
  // What the rows of both users hold before: one notice handled, one with its data.
  for (const char* user : {"each", "list", "kept"}) {
    auto handled = KLTSystemNoticeEntity::receiveSystemNotice(notice("n1", 25, 100), user, KLTUserTypeParent);
    handled->updateSync([&] { handled->setIs_deal(true); });
    KLTSystemNoticeEntity::receiveSystemNotice(notice("n2", 0, 200), user, KLTUserTypeParent);
  }
  // n3 is listed twice with different texts, so the order of entries matters: the later one has to
  // win.
  Json changed = notice("n3", 75, 300);
  changed["n_text"] = "changed";
  // n2 already has a row with good values. Whatever the single call makes of these odd ones, the
  // list call has to make the same of them.
  Json misshapen = notice("n2", 0, 200);
  misshapen["n_data"] = "no object";
  misshapen["n_type"] = 1;
  misshapen["n_text"] = nullptr;
  Json numbered = notice("n9", 25, 1);
  numbered["oid"] = 9;
  // Of these eight entries four name a notice: n1, n2 and n3 twice. The numeric id, the empty
  // object, the plain text and the empty id give no row.
  Json list = Json::array({notice("n1", 25, 100), misshapen, notice("n3", 75, 300), changed, numbered,
                           Json::object(), "no notice", notice("", 25, 1)});
  // Past the length at which the rows are read as every row of the user.
  for (int i = 0; i < 250; ++i) list.push_back(notice("m" + std::to_string(i), i % 2 ? 25 : 75, 1000 + i));

  // The same list as the notice poll hands it over: its object entries kept as their text.
  Json kept = Json::array();
  for (const auto& n : list) kept.push_back(foundation::json::deferredEntry(n.dump()));

  std::vector<KLTSystemNoticeEntityPtr> each;
  // Refused entries are skipped here because the list call leaves them out of its result too; the
  // ids could not be compared position by position otherwise.
  for (const auto& n : list)
    if (auto row = KLTSystemNoticeEntity::receiveSystemNotice(n, "each", KLTUserTypeParent)) each.push_back(row);
  // The saves of the one-by-one pass must be over before the count is read below, or they would be
  // taken for saves of the list call.
  dispatch::drain();
  for (const auto& [user, notices] : {std::pair<const char*, const Json&>{"list", list}, {"kept", kept}}) {
    SCOPED_TRACE(user);
    const auto saves = store_->saveCount();
    auto stored = KLTSystemNoticeEntity::receiveSystemNotices(Json{{"system_notices", notices}}, user, KLTUserTypeParent);
    dispatch::drain();
    EXPECT_EQ(store_->saveCount(), saves + 1) << "one block, one save";
    ASSERT_TRUE(stored);
    // Both sides hold 254 ids: four from the named entries and 250 from the loop, with n3 at
    // positions 2 and 3.
    EXPECT_EQ(noticeIds(*stored), noticeIds(each));
    EXPECT_EQ((*stored)[2], (*stored)[3]) << "a notice listed twice is one row";
  }
  restartStore();  // what the file holds
  // Reads a user's rows into a map by id, so that two users compare regardless of fetch order. A
  // missing value is written as "(none)" to make it part of the comparison.
  const auto rowsOf = [](const char* user) {
    std::map<std::string, Json> rows;
    for (const auto& row : KLTSystemNoticeEntity::fetchByPredicate(objectstore::Predicate::equal("user_id", Json(user)))) {
      Json values;
      for (const char* key : {"oid", "n_type", "n_text", "n_data", "n_utype", "created_at", "is_deal"})
        values[key] = row->valueForKey(key).value_or(Json("(none)"));
      // Without this check a second row of the same id would just overwrite the first in the map
      // and go unnoticed.
      EXPECT_FALSE(rows.count(row->oid().value_or(""))) << "two rows of " << row->oid().value_or("");
      rows[row->oid().value_or("")] = values;
    }
    return rows;
  };
  const auto listRows = rowsOf("list");
  // n1, n2 and n3 plus m0 to m249 make 253; the repeated n3 and the four nameless entries add
  // nothing.
  EXPECT_EQ(listRows.size(), 253u);
  EXPECT_EQ(listRows, rowsOf("each"));
  EXPECT_EQ(rowsOf("kept"), listRows);
  EXPECT_EQ(listRows.at("n1")["is_deal"], Json(true)) << "a handled notice stays handled";
  EXPECT_EQ(listRows.at("n3")["n_text"], Json("changed"));
}

// The callback arrives on the main queue, which the test has to run itself through `runMainUntil`.
// Waiting there also keeps the captured locals alive until the callback has used them.
TEST_F(OtherEntitiesTest, ANoticeListStoredInTheBackgroundIsHandedToTheMainQueue) {
  std::optional<std::vector<KLTSystemNoticeEntityPtr>> stored;
  bool called = false;
  KLTSystemNoticeEntity::receiveSystemNoticesInBackground(
      Json{{"system_notices", Json::array({notice("n1", 25, 100), notice("n2", 0, 200)})}}, "u1", KLTUserTypeParent,
      [&](std::optional<std::vector<KLTSystemNoticeEntityPtr>> rows) {
        EXPECT_TRUE(dispatch::isMainThread());
        called = true;
        stored = std::move(rows);
      });
  ASSERT_TRUE(dispatch::runMainUntil([&] { return called; }));
  ASSERT_TRUE(stored);
  EXPECT_EQ(noticeIds(*stored), (std::vector<std::string>{"n1", "n2"}));
  // A reply without notices stores nothing and says so.
  called = false;
  // A text in place of the array still leads to a callback, this time without a value. `stored`
  // holds the first call's rows until then, so its being empty afterwards shows that the callback
  // replaced it.
  KLTSystemNoticeEntity::receiveSystemNoticesInBackground(Json{{"system_notices", "none"}}, "u1", KLTUserTypeParent,
                                                          [&](auto rows) {
                                                            called = true;
                                                            stored = std::move(rows);
                                                          });
  ASSERT_TRUE(dispatch::runMainUntil([&] { return called; }));
  EXPECT_FALSE(stored);
  EXPECT_EQ(KLTSystemNoticeEntity::fetchByPredicate(std::nullopt).size(), 2u);
}

// A long list's records are let go of on the main queue's later turns, not in the caller's, and every one goes.
TEST_F(OtherEntitiesTest, ALongNoticeListIsLetGoOfOverLaterTurnsOfTheMainQueue) {
  Json notices = Json::array();
  for (int i = 0; i < 2'500; ++i) notices.push_back(notice("n" + std::to_string(i), 0, 100 + i));
  auto stored = KLTSystemNoticeEntity::receiveSystemNotices(Json{{"system_notices", notices}}, "u1", KLTUserTypeTeacher);
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), 2'500u);
  // Weak pointers watch the records without owning them, so a record counts as alive only while
  // something else holds it.
  std::vector<std::weak_ptr<KLTSystemNoticeEntity>> records(stored->begin(), stored->end());
  const auto alive = [&] {
    return std::count_if(records.begin(), records.end(), [](const auto& r) { return !r.expired(); });
  };
  KLTSystemNoticeEntity::releaseOnMainInSteps(std::move(*stored));
  // Drops whatever the optional still holds. From here the test owns no record, and those still
  // alive are kept by the call above.
  stored.reset();
  EXPECT_EQ(alive(), 2'500) << "none let go of in the caller's turn";
  EXPECT_TRUE(dispatch::runMainUntil([&] { return alive() == 0; }));
}

TEST_F(OtherEntitiesTest, DataThatNamesItsIdsOtherThanByTextsKeepsTheStoredOne) {
  const Json good{{"clazz_id", "c1"}, {"apply_id", "a1"}};
  auto row = KLTSystemNoticeEntity::receiveSystemNotice(notice("n1", 75, 100), "u1", KLTUserTypeTeacher);
  ASSERT_TRUE(row);
  // Each entry spoils one id: a number, a boolean, a null, an empty text, a number inside `user`,
  // and a number among `student_ids`. One bad id is enough to refuse the whole object; the last
  // two show that its good parts are not merged in either.
  const Json broken[] = {
      Json{{"clazz_id", 7}, {"apply_id", "a1"}},
      Json{{"clazz_id", "c1"}, {"apply_id", true}},
      Json{{"clazz_id", nullptr}, {"apply_id", "a1"}},
      Json{{"clazz_id", "c1"}, {"apply_id", ""}},
      Json{{"clazz_id", "c1"}, {"apply_id", "a1"}, {"user", {{"user_id", 12}}}},
      Json{{"clazz_id", "c1"}, {"apply_id", "a1"}, {"student_ids", Json::array({"s1", 2})}},
  };
  for (const auto& data : broken) {
    SCOPED_TRACE(data.dump());
    Json polled = notice("n1", 75, 100);
    polled["n_data"] = data;
    polled["n_text"] = "polled";
    ASSERT_EQ(KLTSystemNoticeEntity::receiveSystemNotice(polled, "u1", KLTUserTypeTeacher), row);
    EXPECT_EQ(row->n_data(), good);
    EXPECT_EQ(row->n_text(), "polled") << "the rest of the notice is stored";
  }
  // Data naming everything by texts replaces the stored data; the record never moves the row to another user.
  Json polled = notice("n1", 75, 100);
  // Here `student_ids` is one comma-separated text, which is accepted, and the new object replaces
  // the old one whole.
  polled["n_data"] = Json{{"clazz_id", "c2"}, {"apply_id", "a2"}, {"student_ids", "s1,s2"}};
  // The row belongs to the user passed as an argument; a `user_id` inside the record is ignored,
  // be it a number or another user's id.
  for (const Json& user : {Json(7), Json("u2")}) {
    polled["user_id"] = user;
    ASSERT_EQ(KLTSystemNoticeEntity::receiveSystemNotice(polled, "u1", KLTUserTypeTeacher), row);
    EXPECT_EQ(row->user_id(), "u1");
  }
  EXPECT_EQ(row->n_data(), polled["n_data"]);
  EXPECT_EQ(noticeIds(KLTSystemNoticeEntity::findByUserId("u1", KLTUserTypeTeacher)), std::vector<std::string>{"n1"});
}

TEST_F(OtherEntitiesTest, FeedbackPagingPointsIgnoreTheGreeting) {
  // `local` has three states: left out it stays unset, which must count the same as false, and
  // true marks the greeting.
  auto add = [](const std::string& oid, std::int64_t at, std::optional<bool> local) {
    auto f = KLTFeedbackEntity::findOrInsertByUserId("u1", oid);
    f->updateSync([&] {
      f->setValueForKey("created_at", at);
      if (local) f->setValueForKey("local", *local);
    });
  };
  add("f1", 100, std::nullopt);
  add("f2", 200, false);
  add("greeting", 300, true);
  // A row of another user, which must not appear among the three found for u1.
  KLTFeedbackEntity::findOrInsertByUserId("u2", "x")->updateSync([] {});

  // The greeting is newer, at 300, yet f2 at 200 is the latest: paging by the greeting's time
  // would start from the wrong point. The plain listing further down does include it.
  EXPECT_EQ(KLTFeedbackEntity::latestFeedbackByUserId("u1")->oid(), "f2");
  EXPECT_EQ(KLTFeedbackEntity::earliestFeedbackByUserId("u1")->oid(), "f1") << "an unset flag counts as not local";
  auto all = KLTFeedbackEntity::findByUserId("u1");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all.front()->oid(), "f1");
  EXPECT_TRUE(KLTFeedbackEntity::findByUserId(std::nullopt).empty());
  EXPECT_FALSE(KLTFeedbackEntity::latestFeedbackByUserId(std::nullopt));
}

TEST_F(OtherEntitiesTest, HomeworkHistoryGathersTopicsAndPutsTheLastBookFirst) {
  // `loadHistoryHomework` is passed no user id, so the user has to come from the sign-in.
  signIn("u1");
  auto book = [](const std::string& id, const std::string& topics) {
    return Json{{"oid", id}, {"name", "Book " + id}, {"press", "P"}, {"isbn", "I"}, {"topic_ids", topics}};
  };
  KLTLocalEntity::saveHistoryHomework(book("b1", "t1,t2"), "u1", "c1", "b1");
  KLTLocalEntity::saveHistoryHomework(book("b1", "t3,t1"), "u1", "c1", "b1");
  dispatch::drain();
  // The second save appends its topics to the stored text, "t1,t2" plus "t3,t1", and repeated
  // topics are not removed.
  EXPECT_EQ(KLTLocalEntity::loadHistoryHomework("b1", "c1"), "t1,t2,t3,t1");

  KLTLocalEntity::saveHistoryHomework(book("b2", "t9"), "u1", "c1", "b2");
  dispatch::drain();
  auto row = KLTLocalEntity::findByUserId("u1", "c1");
  ASSERT_TRUE(row);
  EXPECT_EQ((*row->homeworks())[0]["oid"], "b2");
  // Saving with no topics leaves the gathered ones as they are but still moves the book to the
  // front, without listing it a second time.
  KLTLocalEntity::saveHistoryHomework(book("b1", ""), "u1", "c1", "b1");
  dispatch::drain();
  EXPECT_EQ((*row->homeworks())[0]["oid"], "b1");
  EXPECT_EQ(row->homeworks()->size(), 2u);
  EXPECT_EQ(KLTLocalEntity::loadHistoryHomework("b1", "c1"), "t1,t2,t3,t1");
  EXPECT_FALSE(KLTLocalEntity::loadHistoryHomework("b3", "c1"));
  EXPECT_FALSE(KLTLocalEntity::loadHistoryHomework("b1", "c2"));

  restartStore();
  EXPECT_EQ(KLTLocalEntity::loadHistoryHomework("b2", "c1"), "t9") << "the history is saved at once";
  EXPECT_FALSE(KLTLocalEntity::findOrInsertByUserId(std::nullopt, "c1"));
  EXPECT_TRUE(KLTLocalEntity::findByUserId(std::nullopt).empty());
}

TEST_F(OtherEntitiesTest, HistoryCheckLooksAtTheLastTopicLevel) {
  auto topic = [](const std::string& pid) {
    auto t = std::make_shared<KLTBookCharpterModel>();
    t->isTopic = true;
    t->pid = pid;
    return t;
  };
  // The leaf does not set `hasSub`, so its own topics count. The chapter does, so its children are
  // searched and its own topic is passed over.
  auto leaf = std::make_shared<KLTBookCharpterModel>();
  leaf->topics = std::vector<KLTBookCharpterModelPtr>{topic("t1"), topic("t2")};
  auto chapter = std::make_shared<KLTBookCharpterModel>();
  chapter->hasSub = true;
  chapter->contentChilds = std::vector<KLTBookCharpterModelPtr>{leaf, std::make_shared<KLTBookCharpterModel>()};
  chapter->topics = std::vector<KLTBookCharpterModelPtr>{topic("ignored")};

  // t1 and t2 come from the leaf; the second child has no topics and adds nothing.
  ASSERT_EQ(chapter->getLastTopicLevel().size(), 2u);
  // One match is enough: "x" is no topic of the chapter, but "t2" is.
  EXPECT_TRUE(KLTLocalEntity::checkHistoryHomework(chapter, std::vector<std::string>{"x", "t2"}));
  EXPECT_FALSE(KLTLocalEntity::checkHistoryHomework(chapter, std::vector<std::string>{"ignored"}));
  EXPECT_FALSE(KLTLocalEntity::checkHistoryHomework(chapter, std::vector<std::string>{}));
  EXPECT_FALSE(KLTLocalEntity::checkHistoryHomework(chapter, std::nullopt));
}

TEST_F(OtherEntitiesTest, UsersByPhoneAndTheLastSignIn) {
  auto fresh = KLTUserEntity::findOrInsertByPhone("138");
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(fresh->phone()) << "the phone is not set here";
  // The new row cannot be found by its phone until the caller sets it, so a caller that forgets to
  // would get another row next time.
  EXPECT_FALSE(KLTUserEntity::findByPhone("138"));
  fresh->updateSync([&] {
    fresh->setValuesForKeysWithDictionary(Json{{"phone", "138"}, {"oid", "u1"}, {"user_type", 75}, {"name", "A"}});
    fresh->setLastLoginTime(200.5);
  });
  EXPECT_EQ(KLTUserEntity::findByPhone("138"), fresh);
  EXPECT_EQ(KLTUserEntity::findOrInsertByPhone("138"), fresh);

  auto older = KLTUserEntity::findOrInsertByPhone("139");
  older->updateSync([&] {
    older->setPhone("139");
    older->setLastLoginTime(100.0);
  });
  KLTUserEntity::findOrInsertByPhone("140");  // never signed in: no time
  // Signing out clears the session and the role but leaves `lastLoginTime`, which is what the
  // search for the last user goes by.
  fresh->updateSync([&] {
    fresh->setSession_id(std::nullopt);
    fresh->setUser_type(KLTUserTypeNone);
  });
  // 200.5 beats 100.0, and the row without a time does not get in the way.
  EXPECT_EQ(KLTUserEntity::findLastByField("lastLoginTime"), fresh) << "also after signing out";
  // An empty or unknown attribute name finds nothing instead of failing.
  EXPECT_FALSE(KLTUserEntity::findLastByField(""));
  EXPECT_FALSE(KLTUserEntity::findLastByField("no_such_attribute"));
  EXPECT_FALSE(KLTUserEntity::findByPhone(""));
  EXPECT_FALSE(KLTUserEntity::findOrInsertByPhone(std::nullopt));
}

}  // namespace otherentitiestest
