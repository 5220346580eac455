// The review notebooks' operations over HTTP: a parent's notebooks per child from the seed, creating one, the
// system and own tags, and filing a topic with its tags; the child's teachers read them; other parents' children,
// notebooks and tags are refused.
#include "tests/sandbox/SandboxFixture.h"

namespace sandboxtest {
namespace notebooksoperationstest {

using NotebooksOperationsTest = SandboxFixture;

// Calls the notebook operations over HTTP as parent, teacher and other parent, and compares the
// status and the JSON lists that come back. `names` flattens a list to one field so that content
// and order are checked together, and tables of `Refusal` rows run calls that must fail with a
// given status. Expected counts start from the seed in each test and then follow the changes made
// within it, so the steps of a test cannot be reordered freely. A list is usually read again after
// a change, to show that it was stored and not only answered.
const std::string kMathBook = "5f0000000000000000000002";    // 王子涵's 数学错题本, one topic
const std::string kPlainBook = "5f0000000000000000000001";   // 王子涵's 默认复习本, three topics in two months

// A request the operation refuses with the status.
struct Refusal {
  const char* method;
  const char* name;
  Params params;
  int status;
};

// Keeps the order and length of the list. An element without the key gives an empty string, so a
// missing field shows up as a difference and not as a shorter list. Tags are read by "value" and
// entries by "oid" or "topic_title".
std::vector<std::string> names(const Json& list, const char* key = "name") {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e.value(key, ""));
  return out;
}

TEST_F(NotebooksOperationsTest, NotebooksOfTheParentsChildrenAndCreatingOne) {
  const std::string parent = sessionOf(kParent);
  // Without `student_ids` the reply covers all of the parent's children, here two.
  auto all = api("GET", "get_review_books", {}, parent);
  ASSERT_EQ(all.status, 200) << all.raw;
  EXPECT_EQ(all.body["student_review_books"].size(), 2u);

  auto one = api("GET", "get_review_books", {{"student_ids", kChild}}, parent);
  ASSERT_EQ(one.status, 200) << one.raw;
  ASSERT_EQ(one.body["student_review_books"].size(), 1u);
  const Json child = one.body["student_review_books"][0];
  EXPECT_EQ(child["oid"], kChild);
  EXPECT_EQ(child["name"], "王子涵");
  EXPECT_EQ(child["review_book_number"], 2);
  // The order is part of the check, because index 1 is used for the mathematics notebook here and
  // in later tests.
  EXPECT_EQ(names(child["review_books"]), (std::vector<std::string>{"默认复习本", "数学错题本"}));
  const Json math = child["review_books"][1];
  EXPECT_EQ(math["topic_number"], 1);
  // A notebook not changed since its creation has equal times. Filing a topic is what moves
  // `updated_at` on.
  EXPECT_EQ(math["updated_at"], math["created_at"]);
  EXPECT_EQ(math["last_modify_identity_name"], "妈妈");

  auto created = api("POST", "add_review_books", {{"name", " 错题本 "}, {"student_id", kChild}}, parent);
  ASSERT_EQ(created.status, 200) << created.raw;
  // The spaces around the name are kept, both in this reply and when the list is read again.
  EXPECT_EQ(created.body["name"], " 错题本 ");
  EXPECT_EQ(created.body["topic_number"], 0);
  auto again = api("GET", "get_review_books", {{"student_ids", kChild}}, parent);
  // A new notebook goes to the end, so the indexes of the seeded ones stay as they were.
  EXPECT_EQ(names(again.body["student_review_books"][0]["review_books"]).back(), " 错题本 ");

  // One child of another parent in the list refuses the whole request with 403, although the other
  // child is the parent's own. The last row leaves out the name, which is bad input and not a
  // question of rights, hence 400.
  const Refusal refusals[] = {
      {"GET", "get_review_books", {{"student_ids", kChild + "," + kOtherChild}}, 403},
      {"POST", "add_review_books", {{"name", "x"}, {"student_id", kOtherChild}}, 403},
      {"POST", "add_review_books", {{"student_id", kChild}}, 400},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(api(r.method, r.name, r.params, parent).status, r.status);
  }
  // An empty session means not signed in, which answers 401 and not 403.
  EXPECT_EQ(api("GET", "get_review_books", {}, "").status, 401);
  // A teacher has no children, so no notebooks.
  EXPECT_TRUE(api("GET", "get_review_books", {}, sessionOf(kTeacher)).body["student_review_books"].empty());
}

TEST_F(NotebooksOperationsTest, APupilsTeacherReadsTheNotebooksAndChangesNothing) {
  // The teacher of both classes, as from the pupil's contact card.
  const std::string teacher = sessionOf(kTeacher);
  // The teacher names a pupil and gets the same two notebooks, in the same order, as the parent
  // does.
  auto books = api("GET", "get_review_books", {{"student_ids", kChild}}, teacher);
  ASSERT_EQ(books.status, 200) << books.raw;
  EXPECT_EQ(names(books.body["student_review_books"][0]["review_books"]),
            (std::vector<std::string>{"默认复习本", "数学错题本"}));
  // Used for both reading and deleting, so the same notebook and child answer 200 to one and 403
  // to the other.
  const Params book{{"review_book_id", kPlainBook}, {"student_id", kChild}};
  auto page = api("GET", "get_review_books_content", book, teacher);
  ASSERT_EQ(page.status, 200) << page.raw;
  EXPECT_EQ(page.body["review_book_infos"].size(), 3u);
  auto tags = api("GET", "get_review_books_review_book_tags", book, teacher);
  EXPECT_EQ(tags.status, 200) << tags.raw;

  // Notebook, child and entry all exist and belong together. What is refused is therefore the
  // teacher's right to change them, not a wrong id.
  const Refusal refusals[] = {
      {"POST", "add_review_books", {{"name", "x"}, {"student_id", kChild}}, 403},
      {"PUT", "modify_review_books_name", {{"review_book_id", kPlainBook}, {"student_id", kChild}, {"new_name", "y"}}, 403},
      {"DELETE", "delete_review_books", book, 403},
      {"DELETE", "delete_review_books_content",
       {{"review_book_id", kPlainBook}, {"student_id", kChild}, {"review_book_topic_ids", "5f3000000000000000000002"}}, 403},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(api(r.method, r.name, r.params, teacher).status, r.status);
  }
  // A parent reads no other family's notebooks, whatever class the child is in.
  EXPECT_EQ(api("GET", "get_review_books_content", book, sessionOf(kParent2)).status, 403);
}

TEST_F(NotebooksOperationsTest, SeededEntriesOpenTheHomeworkTheyCameFrom) {
  const std::string parent = sessionOf(kParent);
  // Covers both seeded notebooks of the child, three entries in one and one in the other.
  for (const auto& bookId : {kPlainBook, kMathBook}) {
    auto page = api("GET", "get_review_books_content", {{"review_book_id", bookId}, {"student_id", kChild}}, parent);
    ASSERT_EQ(page.status, 200) << page.raw;
    for (const auto& entry : page.body["review_book_infos"]) {
      SCOPED_TRACE(entry.dump());
      EXPECT_EQ(entry["clazz_id"], kClassA);
      auto homework =
          api("GET", "get_homeworks", {{"oid", entry.value("homework_id", "")}, {"student_id", kChild}}, parent);
      ASSERT_EQ(homework.status, 200) << homework.raw;
      EXPECT_EQ(homework.body["book_name"], entry["book_name"]);
      // One homework can list several filed topics. The flag turns true when a single link agrees
      // on the entry, the topic and the notebook together; three partial matches spread over
      // different links would not do.
      bool filed = false;
      for (const auto& f : homework.body["in_review_book_topic_ids"])
        filed = filed || (f["review_book_topic_id"] == entry["oid"] && f["topic_id"] == entry["topic_id"] &&
                          f["review_book_id"] == bookId);
      EXPECT_TRUE(filed) << "the homework shows the topic as filed in this notebook";
      // The entry must also name a message, so a missing key fails here just like an empty value.
      EXPECT_FALSE(entry.value("message_id", "").empty());
    }
  }
}

TEST_F(NotebooksOperationsTest, SystemTagsInGroupsOwnTagsAddedAndDeleted) {
  const std::string parent = sessionOf(kParent);
  auto tags = api("GET", "get_review_book_tags", {}, parent);
  ASSERT_EQ(tags.status, 200) << tags.raw;
  // System tags come as a list of groups, each a list of its own, while the user's tags are one
  // flat list.
  ASSERT_EQ(tags.body["system_review_book_tags"].size(), 2u);
  EXPECT_EQ(names(tags.body["system_review_book_tags"][0], "value"), (std::vector<std::string>{"易错", "粗心", "不会做"}));
  EXPECT_EQ(names(tags.body["system_review_book_tags"][1], "value"),
            (std::vector<std::string>{"计算", "应用题", "几何", "概念"}));
  EXPECT_EQ(names(tags.body["user_review_book_tags"], "value"), (std::vector<std::string>{"老师讲过", "考前再看"}));

  auto added = api("POST", "add_review_book_tags", {{"name", "错两次"}}, parent);
  ASSERT_EQ(added.status, 200) << added.raw;
  // The id is kept because the tag is deleted by it further down.
  const std::string id = added.body.value("oid", "");
  EXPECT_FALSE(id.empty());
  // A comma in a tag name is refused. Filing passes tags as text with commas between the parts,
  // where such a name would split in two.
  EXPECT_EQ(api("POST", "add_review_book_tags", {{"name", "a,b"}}, parent).status, 400);
  // Two seeded tags and the one just added make three, so the refused name was not stored.
  EXPECT_EQ(names(api("GET", "get_review_book_tags", {}, parent).body["user_review_book_tags"], "value").size(), 3u);

  // A tag the parent may not delete answers 403 and an unknown id 404. Both come before the
  // successful delete, and the list after it shows that only the added tag went.
  EXPECT_EQ(api("DELETE", "delete_review_book_tags", {{"oid", "5f1000000000000000000003"}}, parent).status, 403);
  EXPECT_EQ(api("DELETE", "delete_review_book_tags", {{"oid", "nothing"}}, parent).status, 404);
  EXPECT_EQ(api("DELETE", "delete_review_book_tags", {{"oid", id}}, parent).status, 200);
  EXPECT_EQ(names(api("GET", "get_review_book_tags", {}, parent).body["user_review_book_tags"], "value"),
            (std::vector<std::string>{"老师讲过", "考前再看"}));
  // Another parent sees only their own tags.
  EXPECT_EQ(names(api("GET", "get_review_book_tags", {}, sessionOf(kParent2)).body["user_review_book_tags"], "value"),
            (std::vector<std::string>{"再练一遍"}));
}

TEST_F(NotebooksOperationsTest, FilingATopicAddsAnEntryAndMarksTheNotebookChanged) {
  const std::string parent = sessionOf(kParent);
  // The tag text is a flat list of pairs, id then value: "5f2000000000000000000001" with "易错", and
  // "t9" with "自己的". Four parts thus make two tags. The refusals below reuse these parameters.
  const Params filing{{"review_book_id", kMathBook}, {"student_id", kChild}, {"topic_id", "5c0000000000000000000102"},
                      {"book_name", "五年级数学练习"}, {"message_id", "m1"}, {"clazz_id", kClassA},
                      {"homework_id", "h1"}, {"topic_title", "一道题"},
                      {"tag_oid_and_value", "5f2000000000000000000001,易错,t9,自己的"}};
  auto filed = api("POST", "review_books_add_homework", filing, parent);
  ASSERT_EQ(filed.status, 200) << filed.raw;
  // The default turns an absent key into an empty string, so both fail the same check.
  EXPECT_FALSE(filed.body.value("revie_book_topic_id", "").empty());
  EXPECT_EQ(filed.body["review_book_id"], kMathBook);
  EXPECT_EQ(filed.body["topic_id"], "5c0000000000000000000102");
  auto books = api("GET", "get_review_books", {{"student_ids", kChild}}, parent);
  const Json math = books.body["student_review_books"][0]["review_books"][1];
  // One seeded topic and the filed one make two.
  EXPECT_EQ(math["topic_number"], 2);
  // The two times are equal in the seed, so a later `updated_at` can only come from this filing.
  EXPECT_GT(math["updated_at"].get<std::int64_t>(), math["created_at"].get<std::int64_t>());

  // Hides the outer `Refusal` within this test. A row here names one parameter and its bad value,
  // not a whole request.
  struct Refusal {
    const char* what;
    std::string key;
    std::string value;
    int status;
  };
  // "a,b,c" has three parts and leaves an id without its value; "a,,c,d" has four, but one is
  // empty. A notebook of another child is not found under this child, hence 404, while another
  // parent's child is refused outright with 403.
  const Refusal refusals[] = {
      {"odd tag text", "tag_oid_and_value", "a,b,c", 400},
      {"empty tag part", "tag_oid_and_value", "a,,c,d", 400},
      {"another child's notebook", "review_book_id", "5f0000000000000000000004", 404},
      {"another parent's child", "student_id", kOtherChild, 403},
      {"no topic", "topic_id", "", 400},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.what);
    // A new copy for each row, so that each request differs from the accepted one in a single
    // parameter.
    Params params = filing;
    for (auto& [k, v] : params)
      if (k == r.key) v = r.value;
    EXPECT_EQ(api("POST", "review_books_add_homework", params, parent).status, r.status);
  }
}

TEST_F(NotebooksOperationsTest, ContentPagesTagsAndChangesOfANotebook) {
  const std::string parent = sessionOf(kParent);
  const Params book{{"review_book_id", kPlainBook}, {"student_id", kChild}};
  auto page = api("GET", "get_review_books_content", book, parent);
  ASSERT_EQ(page.status, 200) << page.raw;
  const Json infos = page.body["review_book_infos"];
  ASSERT_EQ(infos.size(), 3u);
  // Fixes the order of the entries, which the cursor below depends on.
  EXPECT_EQ(names(infos, "oid"), (std::vector<std::string>{"5f3000000000000000000002", "5f3000000000000000000003",
                                                           "5f3000000000000000000004"}));
  EXPECT_EQ(infos[0]["tags"].size(), 3u);
  EXPECT_EQ(infos[0]["identity_name"], "妈妈");

  // After the cursor, and of one tag.
  Params after = book;
  // The parameter is called `last_created_at` but takes the `updated_at` of the last entry seen.
  // With the first entry's time as cursor, two of the three remain.
  after.push_back({"last_created_at", std::to_string(infos[0]["updated_at"].get<std::int64_t>())});
  EXPECT_EQ(names(api("GET", "get_review_books_content", after, parent).body["review_book_infos"], "oid").size(), 2u);
  Params tagged = book;
  // The tag is given by its id, and only the entry that carries it comes back.
  tagged.push_back({"tag_id", "5f2000000000000000000002"});
  EXPECT_EQ(names(api("GET", "get_review_books_content", tagged, parent).body["review_book_infos"], "topic_title"),
            (std::vector<std::string>{"估一估：298 + 403 大约是多少？"}));
  auto tags = api("GET", "get_review_books_review_book_tags", book, parent);
  // The tags in use in this notebook, each listed once even where entries share one.
  EXPECT_EQ(names(tags.body["review_book_tags"], "value"), (std::vector<std::string>{"易错", "计算", "几何", "粗心", "概念"}));

  // Move one entry, delete another, rename and delete the notebook.
  auto moved = api("GET", "move_review_books",
                   {{"review_book_id", kPlainBook}, {"student_id", kChild},
                    {"review_book_topic_ids", "5f3000000000000000000003"}, {"to_review_book_id", kMathBook}},
                   parent);
  ASSERT_EQ(moved.status, 200) << moved.raw;
  // Moving and deleting answer with a text to show, so an empty or absent message fails.
  EXPECT_FALSE(moved.body.value("message", "").empty());
  auto deleted = api("DELETE", "delete_review_books_content",
                     {{"review_book_id", kPlainBook}, {"student_id", kChild},
                      {"review_book_topic_ids", "5f3000000000000000000004"}},
                     parent);
  ASSERT_EQ(deleted.status, 200) << deleted.raw;
  EXPECT_FALSE(deleted.body.value("message", "").empty()) << "the toast's text";
  // Three entries, less one moved and one deleted, leave one.
  EXPECT_EQ(api("GET", "get_review_books_content", book, parent).body["review_book_infos"].size(), 1u);
  auto books = api("GET", "get_review_books", {{"student_ids", kChild}}, parent).body["student_review_books"][0];
  // The mathematics notebook had one topic and gained the moved one. The deleted entry went
  // nowhere.
  EXPECT_EQ(books["review_books"][1]["topic_number"], 2);

  auto renamed = api("PUT", "modify_review_books_name",
                     {{"review_book_id", kPlainBook}, {"student_id", kChild}, {"new_name", " 新名字 "}}, parent);
  // Renaming keeps the outer spaces as creating does, but a name of spaces alone is refused below.
  ASSERT_EQ(renamed.status, 200) << renamed.raw;
  EXPECT_EQ(api("GET", "get_review_books", {{"student_ids", kChild}}, parent)
                .body["student_review_books"][0]["review_books"][0]["name"],
            " 新名字 ");

  // The move names the one entry still in the notebook, so its 400 comes from the target being the
  // notebook it is already in and not from a missing entry.
  const Refusal refusals[] = {
      {"PUT", "modify_review_books_name", {{"review_book_id", kPlainBook}, {"student_id", kChild}, {"new_name", "  "}}, 400},
      {"GET", "get_review_books_content", {{"review_book_id", kPlainBook}, {"student_id", kOtherChild}}, 403},
      {"GET", "get_review_books_content", {{"review_book_id", "5f0000000000000000000004"}, {"student_id", kChild}}, 404},
      {"GET", "move_review_books",
       {{"review_book_id", kPlainBook}, {"student_id", kChild}, {"review_book_topic_ids", "5f3000000000000000000002"},
        {"to_review_book_id", kPlainBook}}, 400},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(api(r.method, r.name, r.params, parent).status, r.status);
  }

  // Comes last because the refusals above need the notebook to exist. It still holds an entry,
  // which does not prevent deleting it, and only the mathematics notebook is left.
  EXPECT_EQ(api("DELETE", "delete_review_books", book, parent).status, 200);
  EXPECT_EQ(api("GET", "get_review_books", {{"student_ids", kChild}}, parent)
                .body["student_review_books"][0]["review_books"].size(),
            1u);
}

}  // namespace notebooksoperationstest
}  // namespace sandboxtest
