// The homework viewer's operations over HTTP: the seeded homework with its cannot-do marks and a child's filed
// topics, the preview of an attachment, a homework published by sending its message, the statistics of a topic,
// reporting and revoking a mark, and removing a filed topic; strangers and other parents' children are refused.
#include <algorithm>

#include "tests/sandbox/SandboxFixture.h"

namespace sandboxtest {
namespace homeworkoperationstest {

using HomeworkOperationsTest = SandboxFixture;

const std::string kHomework = "6a0000000000000000000001";
const std::string kClass = "5b0000000000000000000001";
const std::string kBook = "7a0000000000000000000001";    // 五三练习册·三年级上, the homework's book
const std::string kMarked = "7c0000000000000000000109";  // two pupils of kClass cannot do it

// Walks the chapter tree depth first, the topics of the sub-chapters before the node's own. A
// missing array counts as empty, which ends the recursion at a leaf. Tests that index the result
// rely on this order.
std::vector<Json> topicsOf(const Json& node) {
  std::vector<Json> out;
  for (const auto& child : node.value("content_children", Json::array()))
    for (const auto& t : topicsOf(child)) out.push_back(t);
  for (const auto& t : node.value("topics", Json::array())) out.push_back(t);
  return out;
}

// Without a match the result is a null Json. Indexing that by "not_user" gives another null of
// size 0, so a missing topic fails the callers' size comparison instead of crashing the test.
Json topicById(const Json& reply, const std::string& id) {
  for (const auto& t : topicsOf(reply))
    if (t.value("oid", "") == id) return t;
  return Json();
}

TEST_F(HomeworkOperationsTest, ContentMarksStatisticsAndReports) {
  const std::string parent = sessionOf(kParent), teacher = sessionOf(kTeacher);
  auto forTeacher = api("GET", "get_homeworks", {{"oid", kHomework}}, teacher);
  ASSERT_EQ(forTeacher.status, 200) << forTeacher.raw;
  EXPECT_EQ(forTeacher.body["book_name"], "五三练习册·三年级上");
  EXPECT_EQ(topicsOf(forTeacher.body).size(), 5u);
  // This is the starting point for the counts below: 2 seeded marks, 3 after the parent's report,
  // still 3 after the repeated one, and 2 again once it is revoked.
  EXPECT_EQ(topicById(forTeacher.body, kMarked)["not_user"].size(), 2u);

  auto stats = api("GET", "get_topic_statistic", {{"oid", kHomework}, {"topic_id", kMarked}, {"clazz_id", kClass}}, teacher);
  ASSERT_EQ(stats.status, 200) << stats.raw;
  EXPECT_EQ(stats.body["clazz_not_user_number"], 2);
  EXPECT_GT(stats.body["clazz_number"].get<int>(), 2);
  EXPECT_EQ(stats.body["city_number"], 9520);
  // Two plain strings in braces make a JSON array, not a key and a value, so this compares the
  // names in the served order as well.
  EXPECT_EQ(stats.body["student_names"], (Json{"陈宇轩", "赵一诺"}));

  // A parent reports for the child; the mark shows in the content and the statistics; revoking takes it back.
  const Params report{
      {"oid", kHomework}, {"topic_id", kMarked}, {"clazz_id", kClass}, {"student_id", kChild}, {"student_name", "王子涵"}};
  auto reported = api("PUT", "markProblem", report, parent);
  ASSERT_EQ(reported.status, 200) << reported.raw;
  EXPECT_FALSE(reported.body.value("message", "").empty());
  ASSERT_EQ(api("PUT", "markProblem", report, parent).status, 200) << "a second report is the same mark";
  // Read by the parent and with the child's student_id, unlike the teacher's request above; the
  // reply then has to carry the child's list of filed topics too.
  auto forChild = api("GET", "get_homeworks", {{"oid", kHomework}, {"student_id", kChild}}, parent);
  ASSERT_EQ(forChild.status, 200) << forChild.raw;
  EXPECT_EQ(topicById(forChild.body, kMarked)["not_user"].size(), 3u);
  EXPECT_TRUE(forChild.body["in_review_book_topic_ids"].is_array());
  // The request repeats the report's ids but leaves out student_name: homework, topic, class and
  // child are enough to find the mark.
  auto revoked = api("DELETE", "delete_problem_mark",
                     {{"oid", kHomework}, {"topic_id", kMarked}, {"clazz_id", kClass}, {"student_id", kChild}}, parent);
  ASSERT_EQ(revoked.status, 200) << revoked.raw;
  EXPECT_FALSE(revoked.body.value("message", "").empty());
  // Read back in the teacher's session, so the revocation is seen in the shared homework and not
  // just in the parent's view of it.
  EXPECT_EQ(topicById(api("GET", "get_homeworks", {{"oid", kHomework}}, teacher).body, kMarked)["not_user"].size(), 2u);

  // Another parent's child, and a parent outside the class, are refused.
  EXPECT_EQ(api("PUT", "markProblem", report, sessionOf(kParent2)).status, 403);
  // An unknown homework id gives 404, while the report for somebody else's child just above gives
  // 403.
  EXPECT_EQ(api("GET", "get_homeworks", {{"oid", "6a00000000000000000000ff"}}, parent).status, 404);
}

TEST_F(HomeworkOperationsTest, AMarkGoesOnlyIntoItsChildsClassUnderTheChildsOwnName) {
  const std::string stranger = sessionOf(kParent2);  // a child in the other class only
  const std::string parent = sessionOf(kParent);
  // Each row breaks one thing. The first two differ in the class: a child outside the named class
  // gives 602, while the child's real class, where this homework is not found, gives 404. The
  // third is a proper report except for its topic id.
  struct Case {
    const char* name;
    std::string session;
    Params params;
    int status;
  } refused[] = {
      {"a child of another class, into this class", stranger,
       {{"oid", kHomework}, {"topic_id", kMarked}, {"clazz_id", kClass}, {"student_id", kOtherChild},
        {"student_name", "王子涵"}},
       602},
      {"a child of another class, naming the child's class", stranger,
       {{"oid", kHomework}, {"topic_id", kMarked}, {"clazz_id", kClassB}, {"student_id", kOtherChild}}, 404},
      {"a topic the homework does not have", parent,
       {{"oid", kHomework}, {"topic_id", "7c00000000000000000001ff"}, {"clazz_id", kClass}, {"student_id", kChild}},
       404},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(api("PUT", "markProblem", c.params, c.session).status, c.status);
  }
  // The class's statistics name its own children, each by the name the school knows, whatever the client says.
  const Params report{{"oid", kHomework}, {"topic_id", kMarked}, {"clazz_id", kClass}, {"student_id", kChild},
                      {"student_name", "别人的名字"}};
  // The report is accepted although its student_name is wrong; the name check below then shows
  // that the sent text was dropped and 王子涵 stored or looked up in its place.
  ASSERT_EQ(api("PUT", "markProblem", report, parent).status, 200);
  auto stats = api("GET", "get_topic_statistic", {{"oid", kHomework}, {"topic_id", kMarked}, {"clazz_id", kClass}},
                   sessionOf(kTeacher));
  ASSERT_EQ(stats.status, 200) << stats.raw;
  auto names = stats.body["student_names"].get<std::vector<std::string>>();
  // The comparison is about who is listed, not in which order. By UTF-8 bytes 王 (E7...) comes
  // before 赵 (E8...) and 陈 (E9...), and the expected list follows that.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"王子涵", "赵一诺", "陈宇轩"})) << stats.raw;
  // The 2 seeded marks and the one just reported. A refused report from the table above that had
  // still been stored for another child would raise this number.
  EXPECT_EQ(stats.body["clazz_not_user_number"], 3);
}

TEST_F(HomeworkOperationsTest, FiledTopicsShowAndCanBeRemoved) {
  const std::string parent = sessionOf(kParent);
  // File a topic of the homework into the child's notebook, then find it in the content.
  const std::string topic = "7c000000000000000000010e";
  auto filed = api("POST", "review_books_add_homework",
                   {{"review_book_id", "5f0000000000000000000001"}, {"student_id", kChild}, {"topic_id", topic},
                    {"book_name", "五三练习册·三年级上"}, {"homework_id", kHomework}, {"clazz_id", kClass},
                    {"message_id", "5e0000000000000000000005"}, {"topic_title", "1千米等于多少米？"}},
                   parent);
  ASSERT_EQ(filed.status, 200) << filed.raw;
  auto content = api("GET", "get_homeworks", {{"oid", kHomework}, {"student_id", kChild}}, parent);
  // Exactly one entry also means that the child had no topic of this homework filed before, and it
  // makes the index [0] on the next line valid.
  ASSERT_EQ(content.body["in_review_book_topic_ids"].size(), 1u);
  const Json entry = content.body["in_review_book_topic_ids"][0];
  // The whole object is compared, so an additional or missing key fails. The id that filing
  // returned as revie_book_topic_id must be the one listed here as review_book_topic_id.
  EXPECT_EQ(entry, (Json{{"topic_id", topic}, {"review_book_id", "5f0000000000000000000001"},
                         {"review_book_topic_id", filed.body["revie_book_topic_id"]}}));
  // Both ids are taken from the content's entry and not from the filing reply, which shows that
  // the homework content alone gives a client what it needs to remove a topic.
  auto removed = api("DELETE", "delete_review_books_content",
                     {{"review_book_id", entry["review_book_id"].get<std::string>()}, {"student_id", kChild},
                      {"review_book_topic_ids", entry["review_book_topic_id"].get<std::string>()}},
                     parent);
  ASSERT_EQ(removed.status, 200) << removed.raw;
  EXPECT_FALSE(removed.body.value("message", "").empty()) << "the toast's text";
  EXPECT_TRUE(api("GET", "get_homeworks", {{"oid", kHomework}, {"student_id", kChild}}, parent)
                  .body["in_review_book_topic_ids"]
                  .empty());
}

// The attachment the writer built names its topics by id, chapter by chapter.
Json attachmentOf(const std::string& book, const Json& chapters, std::int64_t topicCount) {
  // `type` has to be "homework": the preview test sends "img" and expects 400. The count is not
  // worked out from the chapters, so the caller passes the number of topic ids in them, 4 for the
  // preview and 1 for the sent homework.
  return Json{{"type", "homework"},
              {"data",
               {{"book_id", book}, {"book_name", "五三练习册·三年级上"}, {"use_time", 20}, {"press", "青石出版社"},
                {"topic_count", topicCount}, {"content_children", chapters}}}};
}

TEST_F(HomeworkOperationsTest, ThePreviewShowsTheChosenTopicsOfTheBook) {
  // The two units cover different shapes: the first has its topics one level down in a
  // sub-chapter, the second holds them itself, has a null page and names a topic that the book
  // lacks.
  const Json chapters = {
      {{"title", "第1单元 万以内的加法和减法"}, {"page", "3"},
       {"content_children", {{{"title", "1.1 两位数加两位数"}, {"page", "4"},
                              {"topics", {"7c0000000000000000000101", "7c0000000000000000000102"}}}}}},
      {{"title", "第2单元 测量"}, {"page", nullptr}, {"topics", {"7c0000000000000000000110", "not-in-the-book"}}}};
  // The attachment travels as text in one parameter, and dump(2) puts line breaks and indents into
  // it, so the service has to parse it as JSON whatever its layout.
  auto preview = api("POST", "get_homeworks_preview", {{"homework_attachment", attachmentOf(kBook, chapters, 4).dump(2)}},
                     sessionOf(kTeacher));
  ASSERT_EQ(preview.status, 200) << preview.raw;
  EXPECT_EQ(preview.body["book_name"], "五三练习册·三年级上");
  EXPECT_EQ(preview.body["subject_label"], "数学");
  EXPECT_EQ(preview.body["use_time"], 20);
  const auto topics = topicsOf(preview.body);
  // The unknown id is counted too. In the order of topicsOf, 0 and 1 are the topics of section
  // 1.1, and 2 and 3 those of unit 2.
  ASSERT_EQ(topics.size(), 4u) << "every chosen topic, as a topic record";
  // Comparing the whole record also shows that a preview has no not_user key; a published
  // homework's topics carry one.
  EXPECT_EQ(topics[0], (Json{{"oid", "7c0000000000000000000101"}, {"stem_txt", "36 + 47 = ？"}}));
  EXPECT_EQ(topics[2]["stem_txt"], "把一根绳子平均分成3段，每段是它的几分之几？");
  // A topic the book does not have stays in its place with an empty stem instead of being dropped
  // or failing the preview.
  EXPECT_EQ(topics[3], (Json{{"oid", "not-in-the-book"}, {"stem_txt", ""}}));
  const Json unit2 = preview.body["content_children"][1];
  // The attachment gives its chapters no oid, so this id can come just from the book.
  EXPECT_EQ(unit2["oid"], "7b0000000000000000000014") << "the book's chapter";
  EXPECT_EQ(unit2["page"], "18") << "the book's page where the attachment has none";

  EXPECT_EQ(api("POST", "get_homeworks_preview", {{"homework_attachment", "不是 JSON"}}, sessionOf(kParent)).status, 400);
  // Valid JSON this time, but of another attachment type, so it is the content and not the parsing
  // that is refused.
  EXPECT_EQ(api("POST", "get_homeworks_preview", {{"homework_attachment", Json{{"type", "img"}, {"data", Json::object()}}.dump()}},
                sessionOf(kTeacher))
                .status,
            400);
}

TEST_F(HomeworkOperationsTest, SendingAHomeworkPublishesItForTheClass) {
  const std::string teacher = sessionOf(kTeacher), parent = sessionOf(kParent);
  // The outermost braces make an array of one chapter. With one pair fewer this would be a single
  // object, and content_children would no longer be a list.
  const Json chapters = {{{"title", "第2单元 测量"}, {"page", "18"}, {"topics", {"7c0000000000000000000110"}}}};
  // The attachment is sent without a homework_id, so the id read from the reply below was given by
  // the service. The field is a list, hence the [0] in the later lookups.
  const Json message{{"content", "今天的练习"}, {"confirm_status", 0}, {"message_key", "17000000000002"},
                     {"attachment", {attachmentOf(kBook, chapters, 1)}}};
  auto sent = api("POST", "send_clazz_messages", {{"clazz_id", kClass}, {"message", message.dump()}}, teacher);
  ASSERT_EQ(sent.status, 200) << sent.raw;
  const std::string homework = sent.body["attachment"][0]["data"].value("homework_id", "");
  // This has to stop the test: with an empty id, the comparison with `delivered` would also pass
  // for a message that never reached the family.
  ASSERT_FALSE(homework.empty()) << "the sender's copy names the homework";

  // The class's families get the message with the homework's id, and the homework opens for the child.
  auto timeline = api("GET", "get_clazz_messages", {{"clazz_ids", kClass}}, parent);
  ASSERT_EQ(timeline.status, 200) << timeline.raw;
  // Stays empty when the sent message is not in the timeline, and the comparison after the loop
  // then fails.
  std::string delivered;
  for (const auto& m : timeline.body.value("messages", Json::array()))
    if (m.value("oid", "") == sent.body.value("oid", "")) delivered = m["attachment"][0]["data"].value("homework_id", "");
  EXPECT_EQ(delivered, homework);
  struct Case {
    const char* who;
    std::string session, student;
  } cases[] = {{"the teacher", teacher, ""}, {"the parent", parent, kChild}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.who);
    // The parent names the child and the teacher sends the homework's id alone; both must get the
    // same content.
    Params query{{"oid", homework}};
    if (!c.student.empty()) query.emplace_back("student_id", c.student);
    auto content = api("GET", "get_homeworks", query, c.session);
    ASSERT_EQ(content.status, 200) << content.raw;
    EXPECT_EQ(content.body["book_name"], "五三练习册·三年级上");
    const auto topics = topicsOf(content.body);
    ASSERT_EQ(topics.size(), 1u);
    // A homework just published has no marks, yet not_user is there as an empty array and not left
    // out.
    EXPECT_EQ(topics[0], (Json{{"oid", "7c0000000000000000000110"},
                               {"stem_txt", "把一根绳子平均分成3段，每段是它的几分之几？"},
                               {"not_user", Json::array()}}));
  }
  // Another class's family cannot open it.
  EXPECT_EQ(api("GET", "get_homeworks", {{"oid", homework}}, sessionOf(kParent2)).status, 602);
}

}  // namespace homeworkoperationstest
}  // namespace sandboxtest
