// The homework viewer's operations over HTTP: the seeded homework with its cannot-do marks and a child's filed
// topics, the preview of an attachment, the statistics of a topic, reporting and revoking a mark, and removing a
// filed topic; strangers and other parents' children are refused.
#include "tests/sandbox/SandboxFixture.h"

namespace sandboxtest {
namespace homeworkoperationstest {

using HomeworkOperationsTest = SandboxFixture;

const std::string kHomework = "6a0000000000000000000001";
const std::string kClass = "5b0000000000000000000001";
const std::string kMarked = "6c0000000000000000000002";  // two pupils of kClass cannot do it

std::vector<Json> topicsOf(const Json& node) {
  std::vector<Json> out;
  for (const auto& child : node.value("content_children", Json::array()))
    for (const auto& t : topicsOf(child)) out.push_back(t);
  for (const auto& t : node.value("topics", Json::array())) out.push_back(t);
  return out;
}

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
  EXPECT_EQ(topicById(forTeacher.body, kMarked)["not_user"].size(), 2u);

  auto stats = api("GET", "get_topic_statistic", {{"oid", kHomework}, {"topic_id", kMarked}, {"clazz_id", kClass}}, teacher);
  ASSERT_EQ(stats.status, 200) << stats.raw;
  EXPECT_EQ(stats.body["clazz_not_user_number"], 2);
  EXPECT_GT(stats.body["clazz_number"].get<int>(), 2);
  EXPECT_EQ(stats.body["city_number"], 9520);
  EXPECT_EQ(stats.body["student_names"], (Json{"陈宇轩", "赵一诺"}));

  // A parent reports for the child; the mark shows in the content and the statistics; revoking takes it back.
  const Params report{
      {"oid", kHomework}, {"topic_id", kMarked}, {"clazz_id", kClass}, {"student_id", kChild}, {"student_name", "王子涵"}};
  ASSERT_EQ(api("PUT", "markProblem", report, parent).status, 200);
  ASSERT_EQ(api("PUT", "markProblem", report, parent).status, 200) << "a second report is the same mark";
  auto forChild = api("GET", "get_homeworks", {{"oid", kHomework}, {"student_id", kChild}}, parent);
  ASSERT_EQ(forChild.status, 200) << forChild.raw;
  EXPECT_EQ(topicById(forChild.body, kMarked)["not_user"].size(), 3u);
  EXPECT_TRUE(forChild.body["in_review_book_topic_ids"].is_array());
  ASSERT_EQ(api("DELETE", "delete_problem_mark",
                {{"oid", kHomework}, {"topic_id", kMarked}, {"clazz_id", kClass}, {"student_id", kChild}}, parent)
                .status,
            200);
  EXPECT_EQ(topicById(api("GET", "get_homeworks", {{"oid", kHomework}}, teacher).body, kMarked)["not_user"].size(), 2u);

  // Another parent's child, and a parent outside the class, are refused.
  EXPECT_EQ(api("PUT", "markProblem", report, sessionOf(kParent2)).status, 403);
  EXPECT_EQ(api("GET", "get_homeworks", {{"oid", "6a00000000000000000000ff"}}, parent).status, 404);
}

TEST_F(HomeworkOperationsTest, FiledTopicsShowAndCanBeRemovedAndThePreviewEchoesTheAttachment) {
  const std::string parent = sessionOf(kParent);
  // File a topic of the homework into the child's notebook, then find it in the content.
  auto filed = api("POST", "review_books_add_homework",
                   {{"review_book_id", "5f0000000000000000000001"}, {"student_id", kChild},
                    {"topic_id", "6c0000000000000000000004"}, {"book_name", "五三练习册·三年级上"},
                    {"homework_id", kHomework}, {"clazz_id", kClass}, {"topic_title", "1千米等于多少米？"}},
                   parent);
  ASSERT_EQ(filed.status, 200) << filed.raw;
  auto content = api("GET", "get_homeworks", {{"oid", kHomework}, {"student_id", kChild}}, parent);
  ASSERT_EQ(content.body["in_review_book_topic_ids"].size(), 1u);
  const Json entry = content.body["in_review_book_topic_ids"][0];
  EXPECT_EQ(entry["topic_id"], "6c0000000000000000000004");
  ASSERT_EQ(api("DELETE", "delete_review_books_content",
                {{"review_book_id", entry["review_book_id"].get<std::string>()}, {"student_id", kChild},
                 {"review_book_topic_ids", entry["review_book_topic_id"].get<std::string>()}},
                parent)
                .status,
            200);
  EXPECT_TRUE(api("GET", "get_homeworks", {{"oid", kHomework}, {"student_id", kChild}}, parent)
                  .body["in_review_book_topic_ids"]
                  .empty());

  const Json attachment{{"type", "homework"},
                        {"data",
                         {{"book_name", "预览的书"}, {"use_time", 20}, {"press", "社"},
                          {"content_children", {{{"title", "章"}, {"topics", {{{"oid", "x"}, {"stem_txt", "题"}}}}}}}}}};
  auto preview = api("POST", "get_homeworks_preview", {{"homework_attachment", attachment.dump(2)}}, sessionOf(kTeacher));
  ASSERT_EQ(preview.status, 200) << preview.raw;
  EXPECT_EQ(preview.body["book_name"], "预览的书");
  EXPECT_EQ(topicsOf(preview.body).size(), 1u);
  EXPECT_EQ(api("POST", "get_homeworks_preview", {{"homework_attachment", "不是 JSON"}}, parent).status, 400);
}

}  // namespace homeworkoperationstest
}  // namespace sandboxtest
