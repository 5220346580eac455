// The exercise books over HTTP: pages of ten with the total, the edition, subject and grade filters (0 lets every
// book through), the search in names and ISBNs, and a book's chapter tree.
#include "tests/sandbox/SandboxFixture.h"

namespace sandboxtest {
namespace booksoperationstest {

using BooksOperationsTest = SandboxFixture;

// Keeps the reply's order, so a comparison with an expected vector checks order as well as
// content. A reply without "books" gives an empty vector, and a book without a name gives "".
std::vector<std::string> names(const Json& reply) {
  std::vector<std::string> out;
  for (const auto& book : reply.value("books", Json::array())) out.push_back(book.value("name", ""));
  return out;
}

TEST_F(BooksOperationsTest, PagesFiltersSearchAndContent) {
  const std::string teacher = sessionOf(kTeacher);
  auto first = api("GET", "getBooks", {{"page", "1"}, {"province", "湖北"}}, teacher);
  ASSERT_EQ(first.status, 200) << first.raw;
  // The total over all pages, not the size of this one: 12 books come as 10 on page 1 and 2 on
  // page 2.
  EXPECT_EQ(first.body["book_count"], 12);
  EXPECT_EQ(first.body["books"].size(), 10u);
  EXPECT_FALSE(first.body["books"][0].contains("contents")) << "the list carries no chapters";
  // Asked without the province that page 1 named. The ten and two books still add up to the 12
  // reported there, so the province narrows nothing.
  auto second = api("GET", "getBooks", {{"page", "2"}}, teacher);
  EXPECT_EQ(second.body["books"].size(), 2u);

  struct Case {
    const char* name;
    Params query;
    // Compared with "book_count", the number of matches before paging. Hence 12 for grade 0,
    // although a page holds ten.
    std::size_t count;
  };
  const Case cases[] = {
      {"a subject", {{"page", "1"}, {"subject_id", "2"}}, 8},
      {"subject and grade", {{"page", "1"}, {"subject_id", "2"}, {"grade_id", "3"}}, 4},
      {"an edition", {{"page", "1"}, {"version_id", "10"}}, 3},
      {"zero is every book", {{"page", "1"}, {"grade_id", "0"}}, 12},
      {"a name", {{"page", "1"}, {"search_text", "口算"}}, 2},
      {"an ISBN", {{"page", "1"}, {"search_text", "5300-1004"}}, 1},
      {"nothing found", {{"page", "1"}, {"search_text", "物理"}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = api("GET", "getBooks", c.query, teacher);
    ASSERT_EQ(reply.status, 200) << reply.raw;
    EXPECT_EQ(reply.body["book_count"], c.count);
  }
  // Part of a name is enough: "口算" matches two books above, and the longer text leaves exactly
  // one.
  EXPECT_EQ(names(api("GET", "getBooks", {{"page", "1"}, {"search_text", "口算天天练·二"}}, teacher).body),
            (std::vector<std::string>{"口算天天练·二年级"}));
  // Pages count from 1, so page 0 is a bad request rather than an empty page.
  EXPECT_EQ(api("GET", "getBooks", {{"page", "0"}}, teacher).status, 400);
  EXPECT_EQ(api("GET", "getBooks", {{"page", "1"}}, "nobody").status, 401);

  const std::string book = first.body["books"][0]["oid"];
  auto content = api("GET", "booksContent", {{"oid", book}}, teacher);
  ASSERT_EQ(content.status, 200) << content.raw;
  EXPECT_EQ(content.body["bookId"], book);
  ASSERT_EQ(content.body["contents"].size(), 3u);
  EXPECT_EQ(content.body["contents"][0]["contents"][0]["topics"].size(), 6u);
  EXPECT_EQ(api("GET", "booksContent", {{"oid", "nope"}}, teacher).status, 404);
}

}  // namespace booksoperationstest
}  // namespace sandboxtest
