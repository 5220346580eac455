// Model declarations: malformed models are refused before any file is touched.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/objectstore/Model.h"

namespace objectstore {
namespace modeltest {

// Declaring and freezing both run inside the EXPECT_THROW, so a case passes whether the declaring
// call or freeze() throws.
TEST(ObjectStoreModel, MalformedModelsAreRefused) {
  struct Case {
    const char* name;
    std::function<void(Model&)> declare;
  };
  std::vector<Case> cases = {
      {"duplicate property", [](Model& m) { m.entity("A").text("x").int64("x"); }},
      {"reserved property name", [](Model& m) { m.entity("A").text("_id"); }},
      {"reserved entity name", [](Model& m) { m.entity("_meta"); }},
      {"to-many without inverse", [](Model& m) { m.entity("A").toMany("bs", "B", ""); }},
      {"unknown target", [](Model& m) { m.entity("A").toOne("b", "B"); }},
      {"unknown inverse", [](Model& m) {
         // B is declared, so the target resolves and only the missing key "a" on B is left to
         // refuse.
         m.entity("A").toOne("b", "B", "a");
         m.entity("B").text("x");
       }},
      {"inverse that points elsewhere", [](Model& m) {
         // Both b and b2 name B.a as their inverse, but B.a names only b back, so b2 has no
         // matching partner.
         m.entity("A").toOne("b", "B", "a").toOne("b2", "B", "a");
         m.entity("B").toMany("a", "A", "b");
       }},
      {"many-to-many", [](Model& m) {
         // The two inverses agree with each other, which leaves to-many on both sides as the only
         // fault.
         m.entity("A").toMany("bs", "B", "as");
         m.entity("B").toMany("as", "A", "bs");
       }},
      {"index on an unknown key", [](Model& m) { m.entity("A").text("x").index({"x", "y"}); }},
  };
  for (const Case& c : cases) {
    // A new model per case keeps an entity such as A from carrying over into the next one.
    Model m;
    EXPECT_THROW(
        {
          c.declare(m);
          m.freeze();
        },
        std::logic_error)
        << c.name;
  }
}

// Every key finds its own attribute among many with look-alike names (same length, same first, middle and last
// characters), and no other name finds one.
TEST(ObjectStoreModel, KeysFindTheirAttributeAmongLookAlikes) {
  Model m;
  Entity& e = m.entity("A");
  std::vector<std::string> names;
  for (char c = 'a'; c <= 'z'; ++c) names.push_back(std::string("k") + c + "x" + c + "z");
  // These run from key_100_z to key_129_z and follow the 26 names above, so they take positions 26
  // to 55.
  for (int i = 0; i < 30; ++i) names.push_back("key_" + std::to_string(100 + i) + "_z");
  for (const auto& n : names) e.text(n);
  m.freeze();
  const Entity& frozen = *m.find("A");
  for (std::size_t i = 0; i < names.size(); ++i) {
    const Attribute* a = frozen.findAttribute(names[i]);
    ASSERT_NE(a, nullptr) << names[i];
    EXPECT_EQ(a->name, names[i]);
    // An attribute's index is its zero-based place in declaration order: kaxaz has 0, key_100_z
    // has 26.
    EXPECT_EQ(a->index, i);
  }
  // Near misses: kaxbz mixes the varying letters of two real names, key_100_y differs only at the
  // end, and key_1000_z is one character longer.
  for (const char* other : {"", "k", "kaxaZ", "kaxbz", "key_100_y", "key_1000_z", "_id"})
    EXPECT_EQ(frozen.findAttribute(other), nullptr) << other;
  Model copy = m;  // copies keep their own table
  EXPECT_EQ(copy.find("A")->findAttribute("key_129_z")->index, names.size() - 1);
}

TEST(ObjectStoreModel, AFrozenModelResolvesRelationsAndStaysFrozen) {
  Model m;
  // Comment is not declared yet here, so its name can only be resolved later, by freeze().
  m.entity("Message").text("oid").toMany("comments", "Comment", "message");
  m.entity("Comment").toOne("message", "Message", "comments");
  m.freeze();
  const Relation* toOne = m.find("Comment")->findToOne("message");
  ASSERT_TRUE(toOne);
  EXPECT_EQ(toOne->targetEntity, m.find("Message"));
  EXPECT_EQ(toOne->inverseRelation, m.find("Message")->findToMany("comments"));
  EXPECT_THROW(m.entity("Other"), std::logic_error);

  Model copy = m;  // a copy resolves against its own entities
  // Comparing addresses shows that the copied relation does not still point at the Message entity
  // inside m.
  EXPECT_EQ(copy.find("Comment")->findToOne("message")->targetEntity, copy.find("Message"));
}

}  // namespace modeltest
}  // namespace objectstore
