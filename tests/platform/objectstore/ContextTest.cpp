// The context: identity, unsaved changes in fetches, save and rollback, refusal of wrong values, observation and
// confinement to the store queue.
#include <sqlite3.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>

#include "StoreFixture.h"
#include "platform/objectstore/PreparedRow.h"

namespace objectstore::test {
namespace contexttest {

using P = Predicate;

// The context gives one object for each row while somebody holds it, whether it is reached by a
// fetch, by its id or from the insert.
TEST_F(StoreTest, ObjectsAreUniquePerContext) {
  context_ = open(file());
  on([&] {
    auto inserted = message(*context_, "m1", "u1", "c1", 1);
    FetchRequest byOid("Message", P::equal("oid", "m1"));
    EXPECT_EQ(context_->fetchFirst(byOid), inserted) << "an unsaved insert is found as the same object";
    // save() returns an error or nothing, so ASSERT_FALSE means that the save succeeded. The
    // setters follow the same pattern.
    ASSERT_FALSE(context_->save());
    EXPECT_GT(inserted->objectId(), 0);
    EXPECT_EQ(context_->fetchFirst(byOid), inserted) << "and stays the same object after the save";
    EXPECT_EQ(context_->fetchFirst(byOid), context_->fetch(FetchRequest("Message")).at(0));

    // Once nobody holds it, a fetch makes a fresh object of the same row.
    std::int64_t id = inserted->objectId();
    // The context must not keep a saved, unchanged object alive: once the last outside pointer is
    // reset, the weak one has to be expired.
    std::weak_ptr<Object> weak = inserted;
    inserted.reset();
    EXPECT_TRUE(weak.expired());
    auto again = context_->objectWithId("Message", id);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->text("user_id"), "u1");
    EXPECT_EQ(context_->fetchFirst(byOid), again);
    // No row has this id, so the lookup gives null rather than an empty object.
    EXPECT_EQ(context_->objectWithId("Message", id + 1), nullptr);
    context_->deleteObject(again);
    EXPECT_EQ(context_->objectWithId("Message", id), nullptr) << "a deleted object is gone before the save";
  });
}

TEST_F(StoreTest, FetchesSeeUnsavedInsertsUpdatesAndDeletes) {
  context_ = open(file());
  on([&] {
    message(*context_, "a", "u1", "c1", 10);
    message(*context_, "b", "u1", "c1", 20);
    message(*context_, "c", "u2", "c1", 30);
    ASSERT_FALSE(context_->save());

    // Newest first, and used before and after the save: the result must be the same whether the
    // changes are still in memory or already in the store.
    FetchRequest mine("Message", P::equal("user_id", "u1"), {{"created_at", false}});
    auto b = context_->fetchFirst(FetchRequest("Message", P::equal("oid", "b")));
    auto c = context_->fetchFirst(FetchRequest("Message", P::equal("oid", "c")));
    auto a = context_->fetchFirst(FetchRequest("Message", P::equal("oid", "a")));
    ASSERT_FALSE(b->setText("user_id", "u2"));  // leaves the result
    ASSERT_FALSE(c->setText("user_id", "u1"));  // joins it
    context_->deleteObject(a);                  // leaves it
    message(*context_, "d", "u1", "c1", 5);     // joins it
    EXPECT_TRUE(context_->hasChanges());
    // One insert (d), two updates (b and c) and one delete (a).
    EXPECT_EQ(context_->changeCount(), 4u);
    EXPECT_EQ(oids(context_->insertedObjects()), (std::vector<std::string>{"d"}));
    EXPECT_EQ(oids(context_->updatedObjects()).size(), 2u);
    EXPECT_EQ(oids(context_->deletedObjects()), (std::vector<std::string>{"a"}));

    // The store still holds a and b under u1 and c under u2, so the fetch has to correct its rows
    // by the unsaved changes and then sort the whole: c at 30 comes before d at 5.
    EXPECT_EQ(oids(context_->fetch(mine)), (std::vector<std::string>{"c", "d"}));
    EXPECT_EQ(context_->count(mine), 2u);
    ASSERT_FALSE(context_->save());
    EXPECT_FALSE(context_->hasChanges());
    EXPECT_EQ(oids(context_->fetch(mine)), (std::vector<std::string>{"c", "d"}));
    // Four messages were made and a was deleted, which leaves b, c and d.
    EXPECT_EQ(context_->count(FetchRequest("Message")), 3u);
  });
}

TEST_F(StoreTest, RollbackRestoresSavedValuesAndForgetsInserts) {
  context_ = open(file());
  on([&] {
    auto m = message(*context_, "m1", "u1", "c1", 1);
    ASSERT_FALSE(context_->save());

    // Collects what the observer of m is told. A missing value stands for a cleared attribute,
    // which is different from a JSON null.
    std::vector<std::pair<std::string, std::optional<Json>>> heard;
    auto watch = m->observe("", [&](Object&, const std::string& key, const std::optional<Json>& v) {
      heard.emplace_back(key, v);
    });
    ASSERT_FALSE(m->setText("user_id", "u9"));
    ASSERT_FALSE(m->setValue("state", std::nullopt));
    auto extra = message(*context_, "m2", "u1", "c1", 2);
    // Drops the reports of the two changes above, so that what follows is due to the rollback
    // alone.
    heard.clear();

    context_->rollback();
    EXPECT_FALSE(context_->hasChanges());
    EXPECT_EQ(m->text("user_id"), "u1");
    EXPECT_EQ(m->integer("state"), 1);
    EXPECT_EQ(m->state(), Object::State::Clean);
    // The object is still held here, but its insert is undone and no row stands behind it.
    EXPECT_EQ(extra->state(), Object::State::Invalid);
    EXPECT_TRUE(extra->setText("oid", "x").has_value()) << "a forgotten insert takes no values";
    EXPECT_EQ(oids(context_->fetch(FetchRequest("Message"))), (std::vector<std::string>{"m1"}));
    // The order in which a rollback reports the restored keys is not part of the check, so both
    // sides are compared sorted.
    std::sort(heard.begin(), heard.end());
    // One report for each restored key, with the saved value and not the one given up. The
    // forgotten insert of m2 adds nothing, as the observer belongs to m.
    EXPECT_EQ(heard, (std::vector<std::pair<std::string, std::optional<Json>>>{{"state", Json(1)},
                                                                                 {"user_id", Json("u1")}}));
  });
}

TEST_F(StoreTest, WrongValuesAreRefusedWhenSetAndCannotSpoilASave) {
  context_ = open(file());
  on([&] {
    auto m = message(*context_, "m1", "u1", "c1", 1);
    // Gives score a value, so that the refused NaN and dictionary below are compared with 2.5 and
    // not with an attribute that has none.
    ASSERT_FALSE(m->setReal("score", 2.5));
    struct Case {
      const char* key;
      Json value;
    };
    // 0xC3 opens a two-byte UTF-8 character and nothing follows it, so the text is cut in the
    // middle of a character.
    const std::string badUtf8 = std::string("ab\xC3", 3);
    // The number cases lie just outside their ranges: 1 << 31 is 2147483648, one more than a
    // signed 32-bit integer holds, and 18446744073709551615 is the largest unsigned 64-bit value,
    // beyond the signed range.
    std::vector<Case> refused = {
        {"oid", Json(12)},                          // a number for text
        {"oid", Json::array({"x"})},                // an array for text
        {"oid", Json(badUtf8)},                     // text that is not UTF-8
        {"oid", Json()},                            // null for a typed attribute
        {"created_at", Json("123")},                // text for a number
        {"created_at", Json(1.5)},                  // a fraction for an integer
        {"created_at", Json(18446744073709551615ull)},  // beyond 64 bits
        {"state", Json(std::int64_t(1) << 31)},     // beyond 32 bits
        {"score", Json(std::nan(""))},              // NaN
        {"score", Json::object()},                  // a dictionary for a number
        {"local", Json("YES")},                     // text for a boolean
        {"attachment", Json::array({badUtf8})},     // JSON that cannot be written
    };
    for (const Case& c : refused) {
      auto before = m->valueForKey(c.key);
      auto error = m->setValue(c.key, c.value);
      // The replace handler matters for the badly encoded cases: a plain dump() throws on invalid
      // UTF-8, and the message could not be written.
      ASSERT_TRUE(error) << c.key << " took " << c.value.dump(-1, ' ', false, Json::error_handler_t::replace);
      EXPECT_EQ(error->domain, kErrorDomain);
      EXPECT_EQ(error->code, kErrorWrongType);
      // A refusal must leave the old value in place, neither cleared nor partly converted.
      EXPECT_EQ(m->valueForKey(c.key), before) << c.key;
      m->setValueForKey(c.key, c.value);  // the key-value form refuses the same way
      EXPECT_EQ(m->valueForKey(c.key), before) << c.key;
    }
    // Values that fit, with their conversions.
    EXPECT_FALSE(m->setValue("created_at", Json(1700000000000.0)));
    // A real without a fraction is taken for an integer attribute, while 1.5 was refused above.
    EXPECT_EQ(m->valueForKey("created_at"), Json(1700000000000));
    EXPECT_FALSE(m->setValue("local", Json(1)));
    EXPECT_EQ(m->valueForKey("local"), Json(true));
    EXPECT_FALSE(m->setValue("score", Json(3)));
    EXPECT_EQ(m->real("score"), 3.0);
    EXPECT_FALSE(m->setValue("attachment", Json()));
    // A JSON null is a value of its own here, unlike the missing value that clears an attribute.
    // The typed oid refused the same null.
    EXPECT_EQ(m->valueForKey("attachment"), Json()) << "an any attribute keeps a null";
    EXPECT_EQ(m->setValue("nope", 1)->code, kErrorUnknownKey);
    m->setValueForKey("nope", 1);  // ignored
    // Each key is handled by itself: clazz_id is set although the unknown key is skipped and the
    // text for state is refused, so state keeps its 1.
    m->setValuesForKeys(Json{{"clazz_id", "c7"}, {"unknown", 1}, {"state", "bad"}});
    EXPECT_EQ(m->text("clazz_id"), "c7");
    EXPECT_EQ(m->integer("state"), 1);

    EXPECT_FALSE(context_->save()) << "nothing refused reached the save";
  });
  // Closes the first context before the file is opened again, so the values below are read from
  // the store and not from objects in memory.
  context_.reset();
  context_ = open(file());
  on([&] {
    auto m = context_->fetchFirst(FetchRequest("Message"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->text("clazz_id"), "c7");
    // The null survives the file as a null and does not come back as a missing value.
    EXPECT_EQ(m->valueForKey("attachment"), Json());
  });
}

// The typed setters store values of their own kind directly: for every attribute type they keep and refuse exactly
// what setValue keeps and refuses for the same value.
TEST_F(StoreTest, TypedSettersAgreeWithSetValueOnEveryAttributeType) {
  context_ = open("");
  on([&] {
    // Two objects take the same values, one through the typed setters and one through setValue,
    // and must stay alike throughout.
    auto typed = context_->insert("Message");
    auto generic = context_->insert("Message");
    const char* keys[] = {"oid", "state", "created_at", "score", "local", "attachment"};
    // One value in two forms: as JSON for setValue and inside a function that calls the typed
    // setter with it.
    struct Case {
      const char* setter;
      Json value;
      std::function<std::optional<Error>(Object&, const std::string&)> set;
    };
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<Case> cases;
    // The edge of 32 bits is tried on both sides: 2147483648 is just too large for such an
    // attribute, while -2147483648 is the smallest that fits.
    for (std::int64_t i : {std::int64_t(0), std::int64_t(7), std::int64_t(-3), std::int64_t(1) << 31,
                           -(std::int64_t(1) << 31), std::numeric_limits<std::int64_t>::max()})
      cases.push_back({"setInteger", Json(i), [i](Object& o, const std::string& k) { return o.setInteger(k, i); }});
    // 3.0 is whole and 2.5 is not, which matters for integer attributes; infinity, NaN and 1e300
    // have no integer form at all.
    for (double d : {0.0, 2.5, -1.0, 3.0, inf, std::nan(""), 1e300})
      cases.push_back({"setReal", Json(d), [d](Object& o, const std::string& k) { return o.setReal(k, d); }});
    for (bool b : {true, false})
      cases.push_back({"setBoolean", Json(b), [b](Object& o, const std::string& k) { return o.setBoolean(k, b); }});
    for (const char* t : {"", "7", "text"})
      cases.push_back({"setText", Json(t), [t](Object& o, const std::string& k) { return o.setText(k, t); }});
    // 18 values on 6 keys give 108 pairs. The objects are not reset in between, so after a refusal
    // both must still show what an earlier pair left.
    for (const Case& c : cases) {
      for (const char* key : keys) {
        SCOPED_TRACE(std::string(c.setter) + "(" + key + ", " + c.value.dump() + ")");
        const auto typedError = c.set(*typed, key);
        const auto genericError = generic->setValue(key, c.value);
        ASSERT_EQ(typedError.has_value(), genericError.has_value());
        if (typedError) {
          EXPECT_EQ(typedError->description, genericError->description);
        }
        // Compared as text: a NaN kept by an any attribute equals nothing, itself included.
        const auto shown = [&](const Object& o) { return o.valueForKey(key).value_or(Json("<none>")).dump(); };
        EXPECT_EQ(shown(*typed), shown(*generic));
      }
    }
    // Clearing is not bound to the attribute's type: setInteger without a value also empties a
    // text or a boolean.
    for (const char* key : keys) {  // clearing, whatever the setter
      ASSERT_FALSE(typed->setInteger(key, std::nullopt));
      EXPECT_EQ(typed->valueForKey(key), std::nullopt);
    }
  });
}

// A row prepared off the store queue keeps and refuses exactly what setValue keeps and refuses, and once set on an
// object leaves the same values, heard by the key's observers; a new object with prepared values is found by them
// among the unsaved ones.
TEST_F(StoreTest, APreparedRowSetsWhatSetValueSets) {
  context_ = open("");
  const Entity& entity = *context_->model().find("Message");
  // A case without a value clears the attribute, while Json() offers it a null; oid is tried with
  // both.
  struct Case {
    const char* key;
    std::optional<Json> value;
  } cases[] = {
      {"oid", Json("m1")},         {"oid", Json(7)},           {"oid", Json("\xff")},        {"oid", Json()},
      {"oid", std::nullopt},       {"state", Json(3)},         {"state", Json(1ll << 40)},  {"state", Json(2.5)},
      {"created_at", Json(true)},  {"created_at", Json(4.0)},  {"score", Json(1.5)},        {"local", Json(2)},
      {"attachment", Json()},      {"attachment", Json::array({1, "a"})},                    {"nothing", Json(1)},
  };
  // Declared outside the store queue's blocks because the objects, the observation and the record
  // of what was heard are used across several of them.
  ObjectPtr generic, prepared;
  std::vector<std::string> heard;
  Observation observation;
  on([&] {
    generic = context_->insert("Message");
    prepared = context_->insert("Message");
    observation = prepared->observe("", [&](Object&, const std::string& key, const std::optional<Json>& v) {
      heard.push_back(key + "=" + (v ? v->dump() : "-"));
    });
  });
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " +
                 (c.value ? c.value->dump(-1, ' ', false, Json::error_handler_t::replace) : "-"));
    PreparedRow row(entity);  // made here, off the store queue
    const auto refused = row.add(c.key, c.value);
    // A refused value leaves nothing behind in the row, so the row is empty exactly when add()
    // gave an error.
    EXPECT_EQ(row.empty(), refused.has_value());
    on([&] {
      const auto genericRefused = generic->setValue(c.key, c.value);
      ASSERT_EQ(refused.has_value(), genericRefused.has_value());
      if (refused) {
        EXPECT_EQ(refused->description, genericRefused->description);
        // Leaves this block alone; the loop goes on with the next case. A refused value adds
        // nothing to what the observer should hear.
        return;
      }
      std::vector<std::string> set;
      // The callback is given the attributes set on the object, here the single one of this case.
      EXPECT_FALSE(row.setOn(*prepared, [&](const Attribute& a) { set.push_back(a.name); }));
      EXPECT_EQ(set, std::vector<std::string>{c.key});
      // Setting the row on an object uses it up.
      EXPECT_TRUE(row.empty());
      EXPECT_EQ(prepared->valueForKey(c.key), generic->valueForKey(c.key));
      const auto value = generic->valueForKey(c.key);
      expected.push_back(std::string(c.key) + "=" + (value ? value->dump() : "-"));
    });
  }
  // The observer hears each accepted value once, in order and as it was stored. The list starts
  // with oid="m1"; the next three values for oid are refused, so oid=- follows, from the case that
  // clears it.
  EXPECT_EQ(heard, expected);
  PreparedRow row(entity);
  ASSERT_FALSE(row.add("oid", Json("found")));
  ASSERT_FALSE(row.add("user_id", Json("u1")));
  std::vector<std::string> asJson;
  // Visits the values in the order they were added and leaves them in the row, which is still
  // needed for setOn below.
  row.forEachJson([&](const Attribute& a, const Json& v) { asJson.push_back(a.name + "=" + v.dump()); });
  EXPECT_EQ(asJson, (std::vector<std::string>{"oid=\"found\"", "user_id=\"u1\""}));
  on([&] {
    (void)context_->fetch(FetchRequest("Message", P::in("oid", {"found"})));  // the index of unsaved objects by oid
    // Inserted after the fetch above, so the index already exists when the oid arrives through
    // setOn and has to take it up then.
    auto made = context_->insert("Message");
    ASSERT_FALSE(row.setOn(*made));
    const auto found = context_->fetch(FetchRequest("Message", P::in("oid", {"found"})));
    ASSERT_EQ(found.size(), 1u);
    // The fetch must give the unsaved object itself, not another one with equal values.
    EXPECT_EQ(found[0], made);
    EXPECT_EQ(found[0]->text("user_id"), "u1");
  });
}

// Rows saved by a save and held or let go in any mix stay one object each while held, come back with their saved
// values once let go, and leave with their delete: the registry of live objects grows, rebuilds and removes
// entries on the way.
TEST_F(StoreTest, ManyObjectsKeepTheirIdentityThroughGrowthAndDeletes) {
  context_ = open(file());
  constexpr int kCount = 3000;
  on([&] {
    std::vector<ObjectPtr> held;
    for (int i = 0; i < kCount; ++i) {
      auto m = message(*context_, "m" + std::to_string(i), "u1", "c1", i);
      // Every third object is held, 1000 of 3000. The others lose their last outside pointer
      // before the save, so the context has to keep unsaved inserts alive by itself.
      if (i % 3 == 0) held.push_back(m);
    }
    ASSERT_FALSE(context_->save());
    // created_at is the loop index, so in ascending order all[i] is the message "m" + i.
    std::vector<ObjectPtr> all = context_->fetch(FetchRequest("Message", std::nullopt, {{"created_at", true}}));
    ASSERT_EQ(all.size(), std::size_t(kCount));
    for (int i = 0; i < kCount; ++i) {
      EXPECT_EQ(all[i]->text("oid"), "m" + std::to_string(i));
      if (i % 3 == 0) {
        // Held objects are those with an index divisible by 3, so all[9] is held[3].
        EXPECT_EQ(all[i], held[i / 3]) << "a held object is the one its row gives";
      }
    }
    // Half of the held ones go; the others and the rows let go stay as they are.
    for (std::size_t j = 0; j < held.size(); j += 2) context_->deleteObject(held[j]);
    ASSERT_FALSE(context_->save());
    // Lets go of the objects that only this list kept, so the next fetch has to make them again
    // from their rows.
    all.clear();
    auto left = context_->fetch(FetchRequest("Message", std::nullopt, {{"created_at", true}}));
    // The even positions of held were deleted. With 1000 held that is (1000 + 1) / 2 = 500, which
    // leaves 2500; the added 1 rounds up for an odd count.
    EXPECT_EQ(left.size(), std::size_t(kCount) - (held.size() + 1) / 2);
    for (std::size_t j = 1; j < held.size(); j += 2) {
      const std::int64_t createdAt = *held[j]->integer("created_at");
      auto again = context_->objectWithId("Message", held[j]->objectId());
      EXPECT_EQ(again, held[j]);
      // Position j in held was made with index 3 * j, so the survivor at position 1 carries 3.
      EXPECT_EQ(createdAt, std::int64_t(j * 3));
    }
    for (std::size_t j = 0; j < held.size(); j += 2)
      EXPECT_EQ(context_->objectWithId("Message", held[j]->objectId()), nullptr) << "a deleted row is gone";
  });
}

TEST_F(StoreTest, AFailedSaveKeepsEveryChangeAndWritesNothing) {
  context_ = open(file());
  on([&] {
    message(*context_, "saved", "u1", "c1", 1);
    message(*context_, "same", "u1", "c1", 4);
    ASSERT_FALSE(context_->save());
  });
  // Another writer of the file makes inserts of one particular row fail.
  sqlite3* raw = nullptr;
  // A second connection to the same file, used to add the trigger and, at the end, to read the
  // rows without going through the context.
  ASSERT_EQ(sqlite3_open(file().c_str(), &raw), SQLITE_OK);
  // The trigger looks at the oid alone, so the other changes of the same save would succeed by
  // themselves. That makes it visible whether the save is undone as a whole.
  ASSERT_EQ(sqlite3_exec(raw,
                         "CREATE TRIGGER refuse BEFORE INSERT ON Message WHEN NEW.oid = 'bad' "
                         "BEGIN SELECT RAISE(ABORT, 'refused by trigger'); END",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  on([&] {
    auto saved = context_->fetchFirst(FetchRequest("Message", P::equal("oid", "saved")));
    ASSERT_FALSE(saved->setText("user_id", "u2"));
    auto good = message(*context_, "good", "u1", "c1", 2);
    auto bad = message(*context_, "bad", "u1", "c1", 3);
    // A row changed and set back has nothing to write: the save leaves it unchanged, and it is found as any other.
    const FetchRequest byIds("Message", P::in("oid", {"same", "good"}));
    // The saved row comes first and the unsaved insert after it.
    EXPECT_EQ(oids(context_->fetch(byIds)), (std::vector<std::string>{"same", "good"}));
    {
      // The block drops the pointer to the object at its end, so from there on the context alone
      // keeps the changed object.
      auto same = context_->fetchFirst(FetchRequest("Message", P::equal("oid", "same")));
      ASSERT_FALSE(same->setText("clazz_id", "c9"));
      ASSERT_FALSE(same->setText("clazz_id", "c1"));
    }
    EXPECT_EQ(oids(context_->fetch(byIds)), (std::vector<std::string>{"good", "same"})) << "in the order of changes";
    auto error = context_->save();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, kErrorSave);
    EXPECT_NE(error->description.find("refused by trigger"), std::string::npos) << error->description;
    // One update (saved) and two inserts (good and bad) remain. The row that was set back no
    // longer counts, even though the save failed.
    EXPECT_EQ(context_->changeCount(), 3u);
    // The failed save must not leave an insert with the id of a row that was never kept.
    EXPECT_TRUE(good->isTemporary());
    EXPECT_EQ(saved->text("user_id"), "u2");
    // Two stored rows and two unsaved inserts: the failed save has neither lost an insert nor
    // counted one twice.
    EXPECT_EQ(context_->count(FetchRequest("Message")), 4u);
    // With its change gone, "same" is again found as a stored row, ahead of the unsaved "good".
    EXPECT_EQ(oids(context_->fetch(byIds)), (std::vector<std::string>{"same", "good"}));

    // The trigger is still in place. The new oid just no longer matches it, so the kept changes
    // can all be saved on the second try.
    ASSERT_FALSE(bad->setText("oid", "fine"));
    EXPECT_FALSE(context_->save());
    EXPECT_FALSE(good->isTemporary());
  });
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(raw, "SELECT group_concat(oid || ':' || user_id) FROM (SELECT * FROM Message ORDER BY oid)", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  // Sorted by oid. "saved:u2" shows that the update made before the failed save was written by the
  // later one, and "bad" is there under its new name.
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "fine:u1,good:u1,same:u1,saved:u2");
  sqlite3_finalize(st);
  sqlite3_close(raw);
}

TEST_F(StoreTest, SettingValuesAsTheyAreChangesNothingAndASaveOfThemWritesNothing) {
  context_ = open(file());
  ObjectPtr m, c;
  on([&] {
    m = message(*context_, "m1", "u1", "c1", 1);
    ASSERT_FALSE(m->setValue("attachment", Json{{"type", "img"}, {"size", {64, 48}}}));
    ASSERT_FALSE(m->setReal("score", 2.5));
    c = context_->insert("Comment");
    ASSERT_FALSE(c->setText("oid", "k1"));
    c->setRelated("message", m);
    ASSERT_FALSE(context_->save());
  });
  // The store's bytes: the database and its journal.
  const auto bytes = [&] {
    // Both files are read because SQLite may put a commit in the -wal file first and move it to
    // the database later. A file that does not exist reads as empty, and the separator keeps bytes
    // that move from one file to the other from looking the same.
    std::string all;
    for (const char* suffix : {"", "-wal"}) {
      std::ifstream in(file() + suffix, std::ios::binary);
      all += std::string(std::istreambuf_iterator<char>(in), {}) + "|";
    }
    return all;
  };
  // Each case sets values that are equal in the end to the saved ones. The JSON case gives the
  // keys in another order, which must still count as equal.
  struct Case {
    const char* name;
    std::function<void()> set;
    bool marked;  // the object counts as changed until the save
  } cases[] = {
      {"the same text", [&] { ASSERT_FALSE(m->setText("oid", "m1")); }, false},
      {"the same integer", [&] { ASSERT_FALSE(m->setInteger("created_at", 1)); }, false},
      {"the same real", [&] { ASSERT_FALSE(m->setValue("score", Json(2.5))); }, false},
      {"an equal JSON value", [&] { ASSERT_FALSE(m->setValue("attachment", Json{{"size", {64, 48}}, {"type", "img"}})); }, false},
      {"no value again", [&] { ASSERT_FALSE(m->setValue("local", std::nullopt)); }, false},
      {"the same related object", [&] { c->setRelated("message", m); }, false},
      {"a change set back",
       [&] {
         ASSERT_FALSE(m->setText("clazz_id", "c2"));
         ASSERT_FALSE(m->setText("clazz_id", "c1"));
       },
       true},
      {"a relation set back",
       [&] {
         c->setRelated("message", nullptr);
         c->setRelated("message", m);
       },
       true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Taken again for each case, so a write is pinned on the case that made it.
    const std::string before = bytes();
    on([&] {
      k.set();
      // Setting an equal value does not mark the object at all. Changing a value and setting it
      // back does mark it, and it is left to the save to find that nothing differs.
      EXPECT_EQ(context_->hasChanges(), k.marked);
      EXPECT_FALSE(context_->save());
      EXPECT_FALSE(context_->hasChanges());
      EXPECT_EQ(m->state(), Object::State::Clean);
    });
    EXPECT_EQ(bytes(), before) << "the store was written";
  }
  // A real change is written, and so seen here.
  const std::string before = bytes();
  on([&] {
    ASSERT_FALSE(m->setText("clazz_id", "c3"));
    ASSERT_FALSE(context_->save());
  });
  // Proves that the comparison can see a write at all; without it, the cases above would also pass
  // if bytes() read the wrong files.
  EXPECT_NE(bytes(), before);
  context_.reset();
  context_ = open(file());
  on([&] {
    auto again = context_->fetch(FetchRequest("Message"), nullptr);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0]->text("clazz_id"), "c3");
    // The relation was set from the comment's side and is read here from the message's, after
    // reopening, so both directions come out of the store.
    EXPECT_EQ(again[0]->relatedSet("comments").size(), 1u);
  });
}

TEST_F(StoreTest, ObserversHearNewValuesOnTheStoreQueue) {
  context_ = open("");
  ObjectPtr m;
  std::vector<std::pair<std::string, std::optional<Json>>> heard;
  // Atomic because the observer may set it on one thread while the test reads it on another.
  std::atomic<bool> offQueue{false};
  Observation stateOnly;
  on([&] {
    m = message(*context_, "m1", "u1", "c1", 1);
    ASSERT_FALSE(context_->save());
  });
  // Observing may start on another thread; delivery is on the store queue.
  stateOnly = m->observe("state", [&](Object&, const std::string& key, const std::optional<Json>& v) {
    // Notes a delivery on the wrong queue in a flag, which is checked once at the end.
    if (!queue_->isCurrent()) offQueue = true;
    heard.emplace_back(key, v);
  });
  on([&] {
    ASSERT_FALSE(m->setInteger("state", 2));
    ASSERT_FALSE(m->setText("oid", "other"));  // another key: not heard
    ASSERT_FALSE(m->setInteger("state", 2));   // the same value again: heard
    ASSERT_FALSE(m->setValue("state", std::nullopt));
  });
  stateOnly.cancel();
  // Comes after the cancel, so the 5 must be missing from the list below.
  on([&] { ASSERT_FALSE(m->setInteger("state", 5)); });
  EXPECT_FALSE(offQueue);
  // Three reports, the last one without a value for the cleared attribute.
  EXPECT_EQ(heard, (std::vector<std::pair<std::string, std::optional<Json>>>{
                       {"state", Json(2)}, {"state", Json(2)}, {"state", std::nullopt}}));
}

TEST_F(StoreTest, UseFromAnotherQueueIsCaught) {
  context_ = open("");
  ObjectPtr m;
  on([&] { m = message(*context_, "m1", "u1", "c1", 1); });
  // Calls on the context and on its objects throw when made outside the store queue, reads as well
  // as writes.
  EXPECT_THROW(context_->fetch(FetchRequest("Message")), std::logic_error);
  EXPECT_THROW(context_->insert("Message"), std::logic_error);
  EXPECT_THROW((void)context_->save(), std::logic_error);
  EXPECT_THROW(m->valueForKey("oid"), std::logic_error);
  EXPECT_THROW((void)m->setText("oid", "x"), std::logic_error);
  auto other = dispatch::makeSerialQueue("other");
  // Being on some serial queue is not enough; it has to be the context's own. The error thrown
  // inside the block comes out of sync() to the caller. setValueForKey ignores values it refuses,
  // but not the wrong queue.
  EXPECT_THROW(other->sync([&] { m->setValueForKey("oid", "x"); }), std::logic_error);
  // None of the calls that threw has changed the object.
  on([&] { EXPECT_EQ(m->text("oid"), "m1"); });
  // A concurrent queue can run several blocks at once, so it is refused as soon as the context is
  // opened, not at a later use.
  EXPECT_THROW(Context::open(messageModel(), "", dispatch::globalQueue()), std::logic_error)
      << "a concurrent queue cannot confine a context";
}

}  // namespace contexttest
}  // namespace objectstore::test
