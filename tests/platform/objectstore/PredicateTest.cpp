// Predicates, sorting and paging. Every predicate case runs twice: once while the rows are unsaved inserts (the
// in-memory evaluation) and once after the save (the generated SQL), and both must give the same rows.
#include <algorithm>
#include <functional>
#include <limits>

#include "StoreFixture.h"

namespace objectstore::test {
namespace predicatetest {

using P = Predicate;

// Fixture for the predicate tests. insertRows puts six fixed messages into a context without
// saving them, and sorted makes a fetch comparable with an expected list when the request asks for
// no order. A test opens its context first, calls insertRows inside on(), and chooses itself when
// to save, because the save is what moves the rows from memory to the file.
class PredicateTest : public StoreTest {
 protected:
  // Rows: oid, user, class, state, created_at, score, local, (text "1" in clazz_id for m5).
  void insertRows(Context& c) {
    // The arguments after the oid are user, class, created_at and state: m1 is created at 100 in
    // state 1. The expected lists in the tests are worked out from these values, so changing one
    // means working them out again.
    auto m1 = message(c, "m1", "u1", "c1", 100, 1);
    auto m2 = message(c, "m2", "u1", "c2", 200, 2);
    auto m3 = message(c, "m3", "u2", "c1", 300, -1);
    auto m4 = message(c, "m4", "u2", "c2", 400, 0);
    auto m5 = message(c, "m5", "u1", "1", 500, 1);
    // Together with m4 and m5, which get no score and no local flag, this row separates a missing
    // value from zero or NO: local equal to 0 gives m1 and m3, not m4 to m6.
    auto m6 = c.insert("Message");  // nothing but an oid
    // The setters return something that tests false on success. A failed ASSERT leaves insertRows
    // alone, so the caller would carry on with the rows made so far.
    ASSERT_FALSE(m6->setText("oid", "m6"));
    ASSERT_FALSE(m1->setReal("score", 1.5));
    ASSERT_FALSE(m2->setReal("score", 2.0));
    ASSERT_FALSE(m3->setReal("score", -3.25));
    ASSERT_FALSE(m1->setBoolean("local", false));
    ASSERT_FALSE(m2->setBoolean("local", true));
    ASSERT_FALSE(m3->setBoolean("local", false));
  }

  // Sorts its own copy. The requests compared this way carry no sort descriptor, so only the set
  // of rows counts, not their order.
  static std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
};

TEST_F(PredicateTest, EveryFormGivesTheSameRowsFromMemoryAndFromSql) {
  struct Case {
    const char* name;
    P predicate;
    std::vector<std::string> expected;
  };
  // An operand that is not there at all, as opposed to Json(), which is a null value; both must
  // match no row.
  const std::optional<Json> absent;
  // Two kinds of missing value behave differently. A row without the attribute just fails the
  // comparison, so NOT lets it in: m6 has no user and appears under NOT user_id = u1. A missing
  // operand makes the term unknown, and NOT leaves it unknown, so no row matches either way.
  // Inside an AND, a false term still decides: clazz_id = c9 is false for the six rows, so the
  // negated AND matches them all.
  std::vector<Case> cases = {
      {"text equality", P::equal("user_id", "u1"), {"m1", "m2", "m5"}},
      {"number given as text", P::equal("state", "1"), {"m1", "m5"}},
      {"negative number given as text", P::equal("state", "-1"), {"m3"}},
      {"number for a text attribute uses its text form", P::equal("clazz_id", 1), {"m5"}},
      {"boolean NO given as text", P::equal("local", "0"), {"m1", "m3"}},
      {"boolean as boolean", P::equal("local", true), {"m2"}},
      {"whole real for an integer", P::equal("created_at", 300.0), {"m3"}},
      {"AND", P::equal("user_id", "u1") && P::equal("clazz_id", "c1"), {"m1"}},
      {"OR", P::equal("clazz_id", "c2") || P::equal("state", -1), {"m2", "m3", "m4"}},
      {"NOT", !P::equal("user_id", "u1"), {"m3", "m4", "m6"}},
      {"IN skips nulls", P::in("state", {Json(0), Json(), Json(2)}), {"m2", "m4"}},
      {"IN of texts", P::in("oid", {"m1", "m4", "zz"}), {"m1", "m4"}},
      {"empty IN", P::in("state", {}), {}},
      {"NOT empty IN", !P::in("state", {}), {"m1", "m2", "m3", "m4", "m5", "m6"}},
      {"NOT IN leaves rows without a value in", !P::in("state", {1, 2}), {"m3", "m4", "m6"}},
      {"<", P::less("created_at", 300), {"m1", "m2"}},
      {"<=", P::lessOrEqual("created_at", 300), {"m1", "m2", "m3"}},
      {">", P::greater("created_at", 300), {"m4", "m5"}},
      {">=", P::greaterOrEqual("created_at", "300"), {"m3", "m4", "m5"}},
      {"!= includes rows without a value", P::notEqual("state", 1), {"m2", "m3", "m4", "m6"}},
      {"real comparison", P::less("score", 1.75), {"m1", "m3"}},
      {"fraction against integers", P::greater("state", 0.5), {"m1", "m2", "m5"}},
      {"absent value matches nothing", P::equal("user_id", absent), {}},
      {"null value matches nothing", P::equal("user_id", Json()), {}},
      {"NOT of an absent value matches nothing", !P::equal("user_id", absent), {}},
      {"double NOT of an absent value matches nothing", !!P::equal("user_id", absent), {}},
      {"absent inside AND", P::equal("clazz_id", "c1") && P::equal("user_id", absent), {}},
      {"NOT of AND with an absent value", !(P::equal("clazz_id", "c9") && P::equal("user_id", absent)),
       {"m1", "m2", "m3", "m4", "m5", "m6"}},
      {"absent inside OR", P::equal("clazz_id", "c1") || P::equal("user_id", absent), {"m1", "m3"}},
      {"absent comparison", P::less("created_at", absent), {}},
      {"isAbsent", P::isAbsent("state"), {"m6"}},
      {"NOT isAbsent", !P::isAbsent("score"), {"m1", "m2", "m3"}},
      {"text that is no number", P::equal("state", "abc"), {}},
      {"hexadecimal text is no number", P::equal("state", "0x1"), {}},
      {"numeric text with a fraction", P::less("created_at", "150.5"), {"m1"}},
      {"!= text that is no number", P::notEqual("state", "abc"), {"m1", "m2", "m3", "m4", "m5", "m6"}},
      {"empty AND", P::allOf({}), {"m1", "m2", "m3", "m4", "m5", "m6"}},
      {"empty OR", P::anyOf({}), {}},
  };

  context_ = open(file());
  on([&] {
    insertRows(*context_);
    // Pass 0 evaluates the unsaved inserts in memory; the save ending it makes pass 1 run the same
    // cases against stored rows.
    for (int pass = 0; pass < 2; ++pass) {
      for (const Case& c : cases) {
        FetchRequest request("Message", c.predicate);
        auto found = sorted(oids(context_->fetch(request)));
        EXPECT_EQ(found, c.expected) << c.name << " (" << (pass ? "stored" : "unsaved") << "): "
                                     << c.predicate.description();
        // count takes its own route to a number, so it is held to the same expected list as the
        // fetch.
        EXPECT_EQ(context_->count(request), c.expected.size()) << c.name;
      }
      ASSERT_FALSE(context_->save());
    }
  });
}

TEST_F(PredicateTest, UnknownKeysAndUncomparableAttributesAreProgrammingErrors) {
  context_ = open("");
  on([&] {
    EXPECT_THROW(context_->fetch(FetchRequest("Message", P::equal("nope", 1))), std::logic_error);
    // Unlike the line before, the key exists here; it is the kind of the attribute that rules out
    // a comparison.
    EXPECT_THROW(context_->fetch(FetchRequest("Message", P::equal("attachment", 1))), std::logic_error);
    // No predicate is given, so the error has to come from checking the sort key.
    EXPECT_THROW(context_->fetch(FetchRequest("Message", std::nullopt, {{"nope", true}})), std::logic_error);
    EXPECT_THROW(context_->fetch(FetchRequest("Nope")), std::logic_error);
  });
}

TEST_F(PredicateTest, SortsBySeveralKeysAndPagesWithUnsavedChangesMixedIn) {
  context_ = open(file());
  on([&] {
    insertRows(*context_);
    // Stored: m1..m6. Unsaved: a new m7, m2 moved to the end by its time, m4 deleted.
    for (int pass = 0; pass < 2; ++pass) {
      // The flag is true for ascending. m6 has no user and leads; u1 follows with times 500, 200,
      // 100 (m5, m2, m1), then u2 with 400, 300 (m4, m3).
      std::vector<SortDescriptor> byUserThenNewest{{"user_id", true}, {"created_at", false}};
      EXPECT_EQ(oids(context_->fetch(FetchRequest("Message", std::nullopt, byUserThenNewest))),
                (std::vector<std::string>{"m6", "m5", "m2", "m1", "m4", "m3"}))
          << "absent values first, then by user, newest first (pass " << pass << ")";
      // Limit 2, offset 1. The comparison drops m6, which has no time, leaving m1 to m5 in order;
      // skipping m1 gives m2 and m3.
      FetchRequest page("Message", P::greaterOrEqual("created_at", 100), {{"created_at", true}}, 2, 1);
      EXPECT_EQ(oids(context_->fetch(page)), (std::vector<std::string>{"m2", "m3"}));
      // Four of the five matches are skipped, so the page is short: one row although the limit is
      // 2.
      page.offset = 4;
      EXPECT_EQ(oids(context_->fetch(page)), (std::vector<std::string>{"m5"}));
      page.offset = 9;
      EXPECT_TRUE(context_->fetch(page).empty());
      // The largest limit must act as no limit. Adding an offset to it would wrap around: huge + 1
      // is 0, which would make an end position computed that way fall before the start.
      constexpr std::size_t huge = std::numeric_limits<std::size_t>::max();
      EXPECT_EQ(context_->fetch(FetchRequest("Message", std::nullopt, {}, huge)).size(), 6u);
      EXPECT_TRUE(context_->fetch(FetchRequest("Message", std::nullopt, {}, huge, huge)).empty());
      // count applies the offset too: 6 rows less 1 skipped is 5.
      EXPECT_EQ(context_->count(FetchRequest("Message", std::nullopt, {}, huge, 1)), 5u);
      ASSERT_FALSE(context_->save());
    }

    auto m2 = context_->fetchFirst(FetchRequest("Message", P::equal("oid", "m2")));
    auto m4 = context_->fetchFirst(FetchRequest("Message", P::equal("oid", "m4")));
    ASSERT_TRUE(m2 && m4);
    // Moves m2 from 200 to 900 in memory while the file still says 200, so a page cut by the
    // file's order alone would miss it.
    ASSERT_FALSE(m2->setInteger("created_at", 900));
    context_->deleteObject(m4);
    message(*context_, "m7", "u1", "c1", 450);
    // The order by time is now m2 (900), m5 (500), m7 (450), m3 (300), m1 (100). The file's own
    // top three are m5, m4 and m3, so the limit may only cut after the unsaved changes are merged
    // in.
    FetchRequest newest("Message", P::greaterOrEqual("created_at", 100), {{"created_at", false}}, 3);
    for (int pass = 0; pass < 2; ++pass) {
      EXPECT_EQ(oids(context_->fetch(newest)), (std::vector<std::string>{"m2", "m5", "m7"})) << pass;
      // Skipping m2 and m5 leaves three rows, which is also what count must report under this
      // limit and offset.
      newest.offset = 2;
      EXPECT_EQ(oids(context_->fetch(newest)), (std::vector<std::string>{"m7", "m3", "m1"})) << pass;
      EXPECT_EQ(context_->count(newest), 3u);
      // The request is reused, so the second pass has to start from the first page again.
      newest.offset = 0;
      ASSERT_FALSE(context_->save());
    }
  });
}

TEST_F(PredicateTest, FetchesByIdSeeEveryUnsavedChangeOfTheIds) {
  // Stored: m1 (u1, c1, 100), m2 (u1, c2, 200), m3 (u2, c1, 300), m5 (u1, c1, 500). Each case changes them without
  // saving, then fetches by ids (equal and IN on a text attribute, alone or in an AND, as the store's finders do);
  // the expected rows are the stored ones first, then the unsaved ones in the order of their first change.
  struct Case {
    const char* name;
    std::function<void(Context&)> change;
    P predicate;
    std::vector<std::string> expected;  // each row's oid, then its clazz_id after a colon
    // A limit of 0 stands for no limit; such cases also run without a sort order, so they check
    // the natural order of the result.
    std::size_t limit = 0, offset = 0;
  };
  const auto find = [](Context& c, const std::string& oid) {
    return c.fetchFirst(FetchRequest("Message", P::equal("oid", oid)));
  };
  // An empty optional clears the attribute. A failed assertion in here returns from this lambda
  // only, so the rest of the case, its rollback included, still runs.
  const auto set = [](const ObjectPtr& o, const char* key, std::optional<Json> value) {
    ASSERT_TRUE(o);
    ASSERT_FALSE(o->setValue(key, std::move(value)));
  };
  const std::vector<Case> cases = {
      {"an insert found by the id set after it", [](Context& c) { message(c, "m4", "u1", "c4", 400); },
       P::in("oid", {"m1", "m4", "zz"}), {"m1:c1", "m4:c4"}},
      {"an insert whose id changed",
       [&](Context& c) { set(message(c, "m4", "u1", "c4", 400), "oid", Json("m6")); },
       P::in("oid", {"m4", "m6"}), {"m6:c4"}},
      {"a stored row whose id changed", [&](Context& c) { set(find(c, "m1"), "oid", Json("m9")); },
       P::in("oid", {"m1", "m9"}), {"m9:c1"}},
      {"a stored row whose id changed and came back",
       [&](Context& c) {
         set(find(c, "m1"), "oid", Json("m9"));
         set(find(c, "m9"), "oid", Json("m1"));
       },
       P::equal("oid", "m1"), {"m1:c1"}},
      {"a stored row changed otherwise, by id and value",
       [&](Context& c) { set(find(c, "m2"), "clazz_id", Json("c7")); },
       P::equal("oid", "m2") && P::equal("clazz_id", "c7"), {"m2:c7"}},
      {"a stored row changed otherwise, no longer of the value",
       [&](Context& c) { set(find(c, "m2"), "clazz_id", Json("c7")); },
       P::equal("clazz_id", "c2") && P::in("oid", {"m1", "m2"}), {}},
      {"a stored row deleted", [&](Context& c) { c.deleteObject(find(c, "m3")); }, P::in("oid", {"m3", "m5"}),
       {"m5:c1"}},
      {"an insert deleted, and its id inserted again",
       [&](Context& c) {
         // The first m4 is deleted before it was ever saved. The two inserts differ in clazz_id,
         // so finding c8 shows that the living one was returned.
         c.deleteObject(message(c, "m4", "u1", "c4", 400));
         message(c, "m4", "u1", "c8", 400);
       },
       P::equal("oid", "m4"), {"m4:c8"}},
      {"an insert's id cleared", [&](Context& c) { set(message(c, "m4", "u1", "c4", 400), "oid", std::nullopt); },
       P::in("oid", {"m4"}), {}},
      {"two inserts of one id, in the order of their insert",
       [&](Context& c) {
         // The change to stored m1 falls between two inserts, and the expected rows follow that
         // sequence: m4:c8, m1:c6, m4:c4. Naming m4 twice in the IN list does not repeat its rows.
         message(c, "m4", "u1", "c8", 400);
         set(find(c, "m1"), "clazz_id", Json("c6"));
         message(c, "m4", "u1", "c4", 400);
       },
       P::in("oid", {"m4", "m1", "m4"}), {"m4:c8", "m1:c6", "m4:c4"}},
      {"a number for a text id, and values that name nothing",
       [&](Context& c) { message(c, "7", "u1", "c4", 400); },
       P::in("oid", {Json(7), Json(), Json::array()}), {"7:c4"}},
      {"an id term without a value", [&](Context& c) { message(c, "m4", "u1", "c4", 400); },
       P::equal("oid", std::optional<Json>()) && P::equal("user_id", "u1"), {}},
      {"inserts among stored rows, under a limit and an offset",
       [&](Context& c) {
         // By time the rows of u1 become m1 (100), m2 (200), m4 (400), m5 (500), m6 (600). Offset
         // 1 and limit 2 pick m2 and m4, a stored row followed by an unsaved one.
         message(c, "m4", "u1", "c4", 400);
         message(c, "m6", "u1", "c6", 600);
       },
       P::equal("user_id", "u1"), {"m2:c2", "m4:c4"}, 2, 1},
      {"stored rows that left the value, under a limit",
       [&](Context& c) {
         set(find(c, "m1"), "user_id", Json("u2"));
         set(find(c, "m2"), "user_id", Json("u2"));
       },
       P::equal("user_id", "u1"), {"m5:c1"}, 1},
  };

  context_ = open(file());
  on([&] {
    message(*context_, "m1", "u1", "c1", 100);
    message(*context_, "m2", "u1", "c2", 200);
    message(*context_, "m3", "u2", "c1", 300);
    message(*context_, "m5", "u1", "c1", 500);
    ASSERT_FALSE(context_->save());
  });
  // Fetched by ids once before the changes too, and without, for each case.
  for (bool fetchedBefore : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (fetchedBefore ? ", fetched by ids before" : ""));
      on([&] {
        if (fetchedBefore) (void)context_->fetch(FetchRequest("Message", c.predicate));
        c.change(*context_);
        FetchRequest request("Message", c.predicate, {{"created_at", true}}, c.limit, c.offset);
        // Cases with a limit keep the sort by time, since a page needs a defined order. The others
        // drop it, because sorting would hide whether stored rows come before unsaved ones.
        if (c.limit == 0) request.sort.clear();
        std::vector<std::string> found;
        for (const ObjectPtr& o : context_->fetch(request))
          found.push_back(o->text("oid").value_or("-") + ":" + o->text("clazz_id").value_or("-"));
        EXPECT_EQ(found, c.expected) << c.predicate.description();
        EXPECT_EQ(context_->count(request), c.expected.size());
        // Discards the case's changes, so the next one starts from the four saved rows again.
        context_->rollback();
      });
    }
  }
}

// Walks one context through three saves, so that the same ids are looked up while their rows are
// unsaved, stored, renamed, deleted and inserted again.
TEST_F(PredicateTest, FetchesByIdFindRowsAcrossSaves) {
  // A long list stored in parts, with a save between them: the rows a save wrote are read from the file, the unsaved
  // ones of the next part from memory, a saved row whose id changed under its new id only.
  context_ = open(file());
  on([&] {
    const auto byIds = [&](std::vector<Json> ids) {
      return oids(context_->fetch(FetchRequest("Message", P::in("oid", std::move(ids)))));
    };
    using Oids = std::vector<std::string>;
    message(*context_, "m1", "u1", "c1", 100);
    EXPECT_EQ(byIds({"m1"}), Oids{"m1"});
    ASSERT_FALSE(context_->save());
    EXPECT_EQ(byIds({"m1"}), Oids{"m1"});
    auto m2 = message(*context_, "m2", "u1", "c1", 200);
    // m1 is stored and m2 is not, so the stored row comes first.
    EXPECT_EQ(byIds({"m1", "m2"}), (Oids{"m1", "m2"}));
    auto m1 = context_->fetchFirst(FetchRequest("Message", P::equal("oid", "m1")));
    ASSERT_TRUE(m1);
    // The file still holds this row as m1, yet the fetch must no longer find it under that id.
    ASSERT_FALSE(m1->setText("oid", "m3"));
    // Both rows now carry unsaved changes, and m2 was inserted before m1 was renamed, hence m2
    // first.
    EXPECT_EQ(byIds({"m1", "m2", "m3"}), (Oids{"m2", "m3"}));
    // This m2 was never saved, so the delete leaves nothing of it for the next save to write.
    context_->deleteObject(m2);
    EXPECT_EQ(byIds({"m1", "m2", "m3"}), Oids{"m3"});
    EXPECT_EQ(context_->count(FetchRequest("Message", P::in("oid", {"m1", "m2", "m3"}))), 1u);
    ASSERT_FALSE(context_->save());
    message(*context_, "m2", "u1", "c1", 200);
    // The save stored the renamed row, so m3 now leads and the new, unsaved m2 follows.
    EXPECT_EQ(byIds({"m1", "m2", "m3"}), (Oids{"m3", "m2"}));
    EXPECT_EQ(context_->count(FetchRequest("Message", P::in("oid", {"m1", "m2", "m3"}))), 2u);
    ASSERT_FALSE(context_->save());
    // Both rows are stored and no order was asked for, so just the number is checked.
    EXPECT_EQ(byIds({"m3", "m2"}).size(), 2u);
  });
}

}  // namespace predicatetest
}  // namespace objectstore::test
