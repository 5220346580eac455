// Relations: a to-many set derived from its inverse to-one, one-to-one partners, change notices and deletion.
#include <algorithm>

#include "StoreFixture.h"

namespace objectstore::test {
namespace relationtest {

using P = Predicate;

// Reads the to-many set of a message as sorted oids, so that tests compare its members without
// relying on the set's order. A comment without an oid shows up as "?" instead of throwing.
std::vector<std::string> commentOids(const ObjectPtr& message) {
  std::vector<std::string> out;
  for (const ObjectPtr& c : message->relatedSet("comments")) out.push_back(c->text("oid").value_or("?"));
  std::sort(out.begin(), out.end());
  return out;
}

// Inserts an unsaved comment that is not related to anything yet. It uses EXPECT because ASSERT
// returns without a value and cannot be used in a function that returns one.
ObjectPtr comment(Context& c, const std::string& oid) {
  ObjectPtr o = c.insert("Comment");
  EXPECT_FALSE(o->setText("oid", oid));
  return o;
}

TEST_F(StoreTest, ToManySetsFollowTheirInverseBeforeAndAfterSaving) {
  context_ = open(file());
  on([&] {
    auto m1 = message(*context_, "m1", "u1", "c1", 1);
    auto m2 = message(*context_, "m2", "u1", "c1", 2);
    auto a = comment(*context_, "a");
    auto b = comment(*context_, "b");
    // One comment is linked from the set's side and the next from the to-one side; both routes
    // must end in the same set, before and after the save.
    m1->addRelated("comments", a);
    b->setRelated("message", m1);
    EXPECT_EQ(a->related("message"), m1) << "adding to the set sets the inverse";
    EXPECT_EQ(commentOids(m1), (std::vector<std::string>{"a", "b"}));
    ASSERT_FALSE(context_->save());
    EXPECT_EQ(commentOids(m1), (std::vector<std::string>{"a", "b"}));

    // Moving a comment takes it out of the old set.
    m2->addRelated("comments", a);
    // The set is derived from each comment's single message, so a comment cannot be in two sets:
    // giving a to m2 is enough to take it out of m1.
    EXPECT_EQ(commentOids(m1), (std::vector<std::string>{"b"}));
    EXPECT_EQ(commentOids(m2), (std::vector<std::string>{"a"}));
    m1->removeRelated("comments", a);  // not in m1's set: nothing changes
    EXPECT_EQ(a->related("message"), m2);
    ASSERT_FALSE(context_->save());
  });
  // Dropping the context before opening the file again makes the checks below read what was
  // stored, not objects still in memory.
  context_.reset();
  context_ = open(file());
  on([&] {
    auto m1 = context_->fetchFirst(FetchRequest("Message", P::equal("oid", "m1")));
    auto m2 = context_->fetchFirst(FetchRequest("Message", P::equal("oid", "m2")));
    EXPECT_EQ(commentOids(m1), (std::vector<std::string>{"b"}));
    EXPECT_EQ(commentOids(m2), (std::vector<std::string>{"a"}));
    auto a = context_->fetchFirst(FetchRequest("Comment", P::equal("oid", "a")));
    EXPECT_EQ(a->related("message"), m2) << "a stored relation resolves to the registered object";
    // A relation can be a predicate too; it selects the comments whose message is m2, here only a.
    EXPECT_EQ(context_->count(FetchRequest("Comment", P::related("message", m2))), 1u);

    m2->removeAllRelated("comments");
    EXPECT_TRUE(commentOids(m2).empty());
    EXPECT_EQ(a->related("message"), nullptr);
    EXPECT_EQ(context_->count(FetchRequest("Comment")), 2u) << "removing from the set keeps the rows";
    // The removal was never saved, so the rollback brings back the link and with it the derived
    // set.
    context_->rollback();
    EXPECT_EQ(commentOids(m2), (std::vector<std::string>{"a"}));
  });
}

TEST_F(StoreTest, ChangesOfASetAreAnnouncedOnBothMessages) {
  context_ = open("");
  on([&] {
    auto m1 = message(*context_, "m1", "u1", "c1", 1);
    auto m2 = message(*context_, "m2", "u1", "c1", 2);
    auto a = comment(*context_, "a");
    std::vector<std::string> heard;
    auto w1 = m1->observe("comments", [&](Object& o, const std::string& key, const std::optional<Json>& v) {
      // Observers of a set get no value with the notice; they have to read the set again
      // themselves.
      EXPECT_FALSE(v);
      heard.push_back(o.text("oid").value() + "." + key);
    });
    auto w2 = m2->observe("comments", [&](Object& o, const std::string& key, const std::optional<Json>&) {
      heard.push_back(o.text("oid").value() + "." + key);
    });
    m1->addRelated("comments", a);
    // The move is announced twice, first on m1, which loses the comment, then on m2, which gains
    // it. With the add before and the removal after, that makes four notices.
    m2->addRelated("comments", a);
    m2->removeRelated("comments", a);
    EXPECT_EQ(heard, (std::vector<std::string>{"m1.comments", "m1.comments", "m2.comments", "m2.comments"}));
  });
}

TEST_F(StoreTest, TheRevisionCountsEveryChangeOfValuesAndSetsButNotReadsOrSaves) {
  context_ = open(file());
  on([&] {
    auto m = message(*context_, "m1", "u1", "c1", 1);
    ASSERT_FALSE(context_->save());
    auto at = [&] { return m->revision(); };
    // Taken after the save, so the steps below count from a settled state.
    auto before = at();
    (void)m->text("oid");
    (void)m->relatedSet("comments");
    EXPECT_EQ(at(), before) << "reads";
    EXPECT_FALSE(m->setInteger("state", 2));
    EXPECT_EQ(at(), before + 1) << "an attribute";
    EXPECT_FALSE(m->setInteger("state", 2));
    // Setting an equal value counts as well, so a higher revision does not prove that a value
    // differs.
    EXPECT_EQ(at(), before + 2) << "the same value set again";
    auto a = comment(*context_, "a");
    a->setRelated("message", m);
    // Only the comment was written to, but the message's set changed with it, so the message moves
    // on by one.
    EXPECT_EQ(at(), before + 3) << "the inverse side of a relation";
    ASSERT_FALSE(context_->save());
    EXPECT_EQ(at(), before + 3) << "a save";
    EXPECT_FALSE(m->setText("clazz_id", "c2"));
    const auto changed = at();
    context_->rollback();
    // The rollback must raise the number, not return it to the earlier one; otherwise a reader
    // that remembered the old revision would miss that the value went back to c1.
    EXPECT_GT(at(), changed) << "a rollback restoring a value";
    EXPECT_EQ(m->text("clazz_id"), "c1");
  });
}

TEST_F(StoreTest, OneToOnePartnersStayInStep) {
  context_ = open(file());
  on([&] {
    auto ann = context_->insert("Person");
    auto bob = context_->insert("Person");
    auto card = context_->insert("Card");
    ann->setRelated("card", card);
    EXPECT_EQ(card->related("owner"), ann);
    // One call has to change three ends: bob gets the card, the card's owner becomes bob, and
    // ann's card is cleared.
    bob->setRelated("card", card);  // the card changes hands
    EXPECT_EQ(card->related("owner"), bob);
    EXPECT_EQ(ann->related("card"), nullptr);
    ASSERT_FALSE(context_->save());
    // Partners do not keep each other alive once saved.
    std::weak_ptr<Object> weakCard = card, weakBob = bob;
    card.reset();
    bob.reset();
    EXPECT_TRUE(weakCard.expired() && weakBob.expired());
  });
  context_.reset();
  context_ = open(file());
  on([&] {
    auto card = context_->fetchFirst(FetchRequest("Card"));
    ASSERT_TRUE(card && card->related("owner"));
    // Going from card to owner and back must yield the very same object, not a second copy of the
    // row.
    EXPECT_EQ(card->related("owner")->related("card"), card);
    // This is ann, whose card was cleared when bob took it.
    EXPECT_EQ(context_->count(FetchRequest("Person", P::isAbsent("card"))), 1u);
  });
}

TEST_F(StoreTest, DeletingAnObjectClearsWhatPointsAtIt) {
  context_ = open(file());
  on([&] {
    auto m = message(*context_, "m1", "u1", "c1", 1);
    auto a = comment(*context_, "a");
    auto b = comment(*context_, "b");
    m->addRelated("comments", a);
    m->addRelated("comments", b);
    // b points at the message twice: through the set's inverse, and through quoted, which has no
    // set on the other side to find it by.
    b->setRelated("quoted", m);
    ASSERT_FALSE(context_->save());
  });
  // After reopening, only the message is fetched before the delete, so the comments that point at
  // it have not been loaded by the test.
  context_.reset();
  context_ = open(file());
  on([&] {
    auto m = context_->fetchFirst(FetchRequest("Message"));
    context_->deleteObject(m);
    // Asked before the save, so the cleared links must already show in the result.
    EXPECT_EQ(context_->count(FetchRequest("Comment", P::isAbsent("message"))), 2u);
    ASSERT_FALSE(context_->save());
    EXPECT_EQ(context_->count(FetchRequest("Message")), 0u);
  });
  context_.reset();
  context_ = open(file());
  on([&] {
    for (const ObjectPtr& c : context_->fetch(FetchRequest("Comment"))) {
      EXPECT_EQ(c->related("message"), nullptr);
      EXPECT_EQ(c->related("quoted"), nullptr) << "a relation without inverse is cleared too";
    }
    // A new message may take the deleted one's id; nothing may point at it by accident.
    auto fresh = message(*context_, "m2", "u1", "c1", 2);
    ASSERT_FALSE(context_->save());
    // The set is derived from the comments' links, so a link left over from the deleted message
    // would show up here.
    EXPECT_TRUE(fresh->relatedSet("comments").empty());
    // Deleting the message cleared the links but removed neither comment.
    EXPECT_EQ(context_->count(FetchRequest("Comment")), 2u);
  });
}

TEST_F(StoreTest, RelatingAcrossContextsOrEntitiesIsAProgrammingError) {
  context_ = open("");
  // Both contexts share one queue, so a single on() block can use them together.
  auto queue2 = queue_;
  auto other = Context::open(messageModel(), "", queue2);
  on([&] {
    auto m = message(*context_, "m1", "u1", "c1", 1);
    auto foreign = other->insert("Comment");
    // The entity fits the relation here; only the context differs.
    EXPECT_THROW(m->addRelated("comments", foreign), std::logic_error);
    auto person = context_->insert("Person");
    // Here the context fits, but a message is not what the card relation takes.
    EXPECT_THROW(person->setRelated("card", m), std::logic_error);
    EXPECT_THROW(m->relatedSet("nope"), std::logic_error);
  });
}

}  // namespace relationtest
}  // namespace objectstore::test
