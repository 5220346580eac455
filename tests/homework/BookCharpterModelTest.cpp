/*
 * Builds chapter trees from hand-written JSON and checks what the model makes of them: levels,
 * indexes and flags, the selection state, the order of the listings, and the two names
 * sub-chapters may come under. topics() and book() supply records, initWithDictionary or make
 * turns them into nodes, and ids() reduces a result to its pids for comparison. The selection
 * checks rest on one idea: a chapter's state is read from the topics below it, while setting a
 * chapter pushes the state down to them. Each test builds its own trees, so no selection carries
 * over.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contract/Contract.h"
#include "platform/foundation/Json.h"
#include "store/KLTBookCharpterModel.h"

namespace bookcharptermodeltest {

using foundation::Json;

// Each record carries the pid "x" beside its id, so a node that took the record's own pid would
// come out of ids() as "x" and fail the comparison.
Json topics(std::initializer_list<const char*> ids) {
  Json list = Json::array();
  for (const char* id : ids) list.push_back(Json{{"id", id}, {"stem_txt", std::string("题 ") + id}, {"pid", "x"}});
  return list;
}

// A root (as the "booksContent" reply) with chapter c1 (sub-chapters s1 with t1, t2 and s2 with t3, plus own topic
// t0) and chapter c2 whose sub-chapter carries no topics.
KLTBookCharpterModelPtr book() {
  // The record mixes forms: titles under stem_txt or title, a numeric page that the node holds as
  // the text "3", and a null contents under e1 that has to count as no children.
  Json reply{{"name", "数学"},
             {"contents",
              {{{"id", "c1"},
                {"pid", "root"},
                {"stem_txt", "第一章"},
                {"page", 3},
                {"topics", topics({"t0"})},
                {"contents",
                 {{{"id", "s1"}, {"title", "1.1"}, {"topics", topics({"t1", "t2"})}},
                  {{"id", "s2"}, {"title", "1.2"}, {"topics", topics({"t3"})}}}}},
               {{"id", "c2"}, {"stem_txt", "第二章"}, {"contents", {{{"id", "e1"}, {"contents", nullptr}}}}}}}};
  auto root = std::make_shared<KLTBookCharpterModel>();
  root->initWithDictionary(reply);
  return root;
}

// A node without a pid becomes "?", so it keeps its place in the order and shows up in the failure
// message.
std::vector<std::string> ids(const std::vector<KLTBookCharpterModelPtr>& nodes) {
  std::vector<std::string> out;
  for (const auto& n : nodes) out.push_back(n->pid.value_or("?"));
  return out;
}

// Levels count from the root at 0, so the path root, c1, s2, t3 gives 0, 1, 2, 3. Chapter indexes
// are positions among siblings, which makes s2 and c2 both 1.
TEST(BookCharpterModelTest, BuildsLevelsIndexesIdsAndFlags) {
  auto root = book();
  EXPECT_EQ(root->level, 0u);
  EXPECT_TRUE(root->hasSub);
  ASSERT_EQ(root->contentChilds->size(), 2u);
  auto c1 = (*root->contentChilds)[0], c2 = (*root->contentChilds)[1];
  EXPECT_EQ(c1->level, 1u);
  EXPECT_EQ(c2->index, 1u);
  EXPECT_EQ(c1->title, "第一章");
  EXPECT_EQ(c1->page, "3");
  EXPECT_EQ(c1->charpterId, "c1");
  EXPECT_EQ(c1->pid, "c1") << "the record's own pid is never applied";
  auto s2 = (*c1->contentChilds)[1];
  EXPECT_EQ(s2->index, 1u);
  EXPECT_EQ(s2->level, 2u);
  auto t3 = (*s2->topics)[0];
  EXPECT_EQ(t3->level, 3u);
  EXPECT_TRUE(t3->isTopic);
  EXPECT_EQ(t3->index, 0u) << "topics get no index";
  EXPECT_EQ(t3->pid, "t3");
  EXPECT_FALSE(t3->previousHasTopic);
  EXPECT_TRUE(c1->hasTopic);
  EXPECT_FALSE(c2->hasTopic) << "child chapters without topics";
  EXPECT_FALSE((*c2->contentChilds)[0]->hasSub) << "a null child list counts as empty";
  EXPECT_EQ(root->jsonData()["name"], "数学") << "the root keeps the reply";
  EXPECT_TRUE(c1->jsonData().is_null()) << "children keep no record";

  auto empty = std::make_shared<KLTBookCharpterModel>();
  // An array in place of an object is tolerated and leaves the node empty, with no children, no
  // topics and the empty state.
  empty->initWithDictionary(Json::array({1, 2}));
  EXPECT_FALSE(empty->hasSub);
  EXPECT_TRUE(empty->getAllTopics().empty());
  EXPECT_EQ(empty->selectionStatus(), KLTCharpterSelectionEmpty);
}

// The numbers in the table are the states: 1 all selected, 16 none, 0 part, 17 no topic anywhere
// below. A child without topics is left out of the sum, so one full chapter beside an empty one
// still reads 1.
TEST(BookCharpterModelTest, SelectionStatesFollowTheTopicsBelow) {
  struct Case {
    const char* name;
    Json record;
    std::vector<bool> select;  // per topic, in getAllTopics order
    int status;
    int afterToggle;
  };
  const Json twoSubs{{"contents", {{{"id", "a"}, {"topics", topics({"t1", "t2"})}}, {{"id", "b"}, {"topics", topics({"t3"})}}}}};
  const Json withEmpty{{"contents", {{{"id", "a"}, {"topics", topics({"t1"})}}, {{"id", "b"}, {"contents", Json::array()}}}}};
  const Case cases[] = {
      {"empty topic list", Json{{"topics", Json::array()}}, {}, 17, 17},
      {"sub-chapters without topics", Json{{"contents", {{{"id", "a"}}}}}, {}, 17, 17},
      {"all selected beside a chapter without topics", withEmpty, {true}, 1, 16},
      {"one child all, one none", twoSubs, {true, true, false}, 0, 16},
      {"every topic", twoSubs, {true, true, true}, 1, 16},
      {"no topic", twoSubs, {false, false, false}, 16, 1},
      {"part of one chapter", Json{{"topics", topics({"t1", "t2"})}}, {false, true}, 0, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto node = KLTBookCharpterModel::make(c.record, 1);
    auto all = node->getAllTopics();
    // The sizes have to agree before the loop, which indexes c.select by the topic's position and
    // would otherwise read past its end.
    ASSERT_EQ(all.size(), c.select.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i]->setIsSelected(c.select[i]);
    EXPECT_EQ(node->selectionStatus(), c.status);
    // A toggle turns none into all, and both all and part into none: with t1 and t2 chosen and t3
    // not, the node goes from 0 to 16. A node without topics stays at 17.
    node->setSelectionStatus(KLTBookCharpterModel::toggled(node->selectionStatus()));
    EXPECT_EQ(node->selectionStatus(), c.afterToggle);
  }

  // This node is made directly and not through a parent's topic list, so isTopic is set by hand. A
  // topic takes 1 as selected and ignores 0, 17 and 5; the closing 0 shows that "part" does not
  // clear a chosen topic either.
  auto topic = KLTBookCharpterModel::make(Json{{"id", "t"}}, 2);
  topic->isTopic = true;
  for (std::uint16_t ignored : {0, 17, 5}) {
    topic->setSelectionStatus(ignored);
    EXPECT_EQ(topic->selectionStatus(), KLTCharpterSelectionNone);
  }
  topic->setSelectionStatus(1);
  EXPECT_EQ(topic->selectionStatus(), KLTCharpterSelectionAll);
  topic->setSelectionStatus(0);
  EXPECT_TRUE(topic->isSelected());

  // A chapter with sub-chapters hands the state down; its own topics are not touched.
  auto root = book();
  // Setting c1 selects t1, t2 and t3 but leaves its own t0 unselected, and the root still reads
  // "all". A chapter with sub-chapters therefore takes its state from them and not from its own
  // topics.
  auto c1 = (*root->contentChilds)[0];
  c1->setSelectionStatus(1);
  EXPECT_EQ(ids(c1->getSelectTopics()), (std::vector<std::string>{"t1", "t2", "t3"}));
  EXPECT_EQ(root->selectionStatus(), KLTCharpterSelectionAll) << "c2 has no topics and is neutral";
  (*(*c1->contentChilds)[0]->topics)[1]->setIsSelected(false);
  EXPECT_EQ(c1->selectionStatus(), KLTCharpterSelectionPart) << "a change below is seen at once";

  // The state written by key goes through the setter, as the rows write it.
  c1->setValueForKey("selectionStatus", 16);
  EXPECT_EQ(c1->selectionStatus(), KLTCharpterSelectionNone);
  c1->setValueForKey("selectionStatus", 1);
  EXPECT_EQ(c1->selectionStatus(), KLTCharpterSelectionAll);
  EXPECT_EQ(c1->valueForKey("selectionStatus"), Json(1));
  // The state is "all" going in, so a refused value must leave it there. The text "16" is the
  // telling case: read as a number it would clear the selection.
  for (const Json& ignored : {Json(0), Json(-15), Json(65537), Json("16"), Json(nullptr)}) {
    SCOPED_TRACE(ignored.dump());
    c1->setValueForKey("selectionStatus", ignored);
    EXPECT_EQ(c1->selectionStatus(), KLTCharpterSelectionAll);
  }
}

// Two listings differ on a chapter that has both topics and sub-chapters: getAllTopics includes
// c1's own t0, while getLastTopicLevel goes down to the sub-chapters and drops it.
TEST(BookCharpterModelTest, ListingsWalkTheTreeInOrder) {
  auto root = book();
  auto c1 = (*root->contentChilds)[0];
  EXPECT_EQ(ids(c1->getAllTopics()), (std::vector<std::string>{"t0", "t1", "t2", "t3"})) << "own topics first";
  EXPECT_EQ(ids(c1->getLastTopicLevel()), (std::vector<std::string>{"t1", "t2", "t3"})) << "own topics skipped";
  EXPECT_EQ(ids(root->getCharptersByLevel(1)), (std::vector<std::string>{"c1", "c2"}));
  EXPECT_EQ(ids(root->getCharptersByLevel(2)), (std::vector<std::string>{"s1", "s2", "e1"}));
  EXPECT_TRUE(root->getCharptersByLevel(7).empty());
  // The last chapter level means the chapters without sub-chapters, at whatever depth; asked of
  // such a chapter itself, as with s1 below, it yields that same node.
  EXPECT_EQ(ids(root->getLastCharpterLevel()), (std::vector<std::string>{"s1", "s2", "e1"}));
  auto s1 = (*c1->contentChilds)[0];
  EXPECT_EQ(s1->getLastCharpterLevel().front(), s1) << "the tree's own nodes, not copies";
  (*s1->topics)[1]->setIsSelected(true);
  EXPECT_EQ(ids(root->getSelectTopics()), (std::vector<std::string>{"t2"}));
}

// A node and everything below it, one line per node: what the chapter screens read of each.
void describeTree(const KLTBookCharpterModelPtr& node, std::vector<std::string>& out) {
  // Absent texts print as "-" and flags as words, so two trees that differ in one field differ in
  // one line.
  out.push_back(std::to_string(node->level) + " " + std::to_string(node->index) + " " + node->pid.value_or("-") + " " +
                node->title.value_or("-") + " " + node->page.value_or("-") + (node->hasSub ? " sub" : "") +
                (node->hasTopic ? " topics" : "") + (node->isTopic ? " topic" : ""));
  // Sub-chapters are walked before topics, and a list that is not set is skipped before it is
  // dereferenced.
  for (const auto* list : {&node->contentChilds, &node->topics})
    if (*list)
      for (const auto& child : **list) describeTree(child, out);
}

TEST(BookCharpterModelTest, SubChaptersUnderEitherNameOfTheServerBuildTheSameTree) {
  // Chapter c1 with the sections s1 (t1, t2) and s2 (t3), whose sub-chapters come under `key`; chapter c2 with its
  // own topic t4.
  auto reply = [](const char* key) {
    auto topic = [](const char* id) { return Json{{"id", id}, {"stem_txt", std::string("题 ") + id}}; };
    return Json{{"bookId", "b1"},
                {"contents",
                 {{{"id", "c1"},
                   {"stem_txt", "第一章"},
                   {"page", "3"},
                   {key,
                    {{{"id", "s1"}, {"stem_txt", "1.1"}, {"topics", {topic("t1"), topic("t2")}}},
                     {{"id", "s2"}, {"stem_txt", "1.2"}, {"page", "5"}, {"topics", {topic("t3")}}}}}},
                  {{"id", "c2"}, {"stem_txt", "第二章"}, {"topics", {topic("t4")}}}}}};
  };
  const auto& contract = contract::Contract::shared();
  std::vector<std::vector<std::string>> trees;
  for (const char* key : {"contents", "contentChilds"}) {
    SCOPED_TRACE(key);
    const Json record = reply(key);
    // The sample must satisfy the contract under both names, otherwise equal trees would say
    // nothing about replies the contract admits.
    EXPECT_EQ(contract.checkReply(*contract.operation("booksContent"), 200, record), std::vector<std::string>());
    auto root = std::make_shared<KLTBookCharpterModel>();
    root->initWithDictionary(record);
    std::vector<std::string> lines;
    describeTree(root, lines);
    trees.push_back(lines);
    // c2 has no sub-chapters, so its own t4 counts as the last topic level beside the topics of s1
    // and s2.
    EXPECT_EQ(ids(root->getLastTopicLevel()), (std::vector<std::string>{"t1", "t2", "t3", "t4"}));
  }
  // Nine lines are the root, c1, s1, t1, t2, s2, t3, c2 and t4. Without this count, two trees that
  // both lost their sub-chapters would still compare equal.
  ASSERT_EQ(trees[0].size(), 9u);
  EXPECT_EQ(trees[1], trees[0]);
}

}  // namespace bookcharptermodeltest
