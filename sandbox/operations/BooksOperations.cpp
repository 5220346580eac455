// The exercise books of the publishing screens: the paged book list of the chooser and of its search (filtered by
// edition, subject and grade, or by a text found in the name or the ISBN; ten books a page with the total), and a
// book's chapter tree.
//
// Documents: "books" {oid, name, press, isbn, parse_status, version_id, subject_id, grade_id, contents: chapters
// {id, stem_txt, page (text), contents | topics: [{id, stem_txt}]}}.
#include "sandbox/SandboxStore.h"
#include "sandbox/SchoolService.h"
#include "sandbox/operations/Modules.h"

namespace sandbox {

namespace {

constexpr std::int64_t kBookPageSize = 10;

// A filter id of the request: none or 0 lets every book through.
bool matches(const Json& book, const OperationRequest& c, const char* key) {
  const auto wanted = c.integer(key);
  return !wanted || *wanted == 0 || num(book, key) == *wanted;
}

}  // namespace

void registerBooksOperations(OperationTable& table) {
  table.add("getBooks", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    const std::int64_t page = c.integer("page").value_or(1);
    if (page < 1) throw BadInput{"page"};
    const std::string text = c.text("search_text").value_or("");
    std::vector<Json> found;
    for (const auto& [id, book] : school.store().all("books")) {
      if (!matches(book, c, "version_id") || !matches(book, c, "subject_id") || !matches(book, c, "grade_id")) continue;
      if (!text.empty() && str(book, "name").find(text) == std::string::npos &&
          str(book, "isbn").find(text) == std::string::npos)
        continue;
      found.push_back(Json{{"oid", str(book, "oid")},
                           {"name", str(book, "name")},
                           {"press", str(book, "press")},
                           {"isbn", str(book, "isbn")},
                           {"parse_status", num(book, "parse_status")}});
    }
    std::sort(found.begin(), found.end(), [](const Json& a, const Json& b) { return str(a, "oid") < str(b, "oid"); });
    Json books = Json::array();
    for (std::size_t i = static_cast<std::size_t>((page - 1) * kBookPageSize);
         i < found.size() && i < static_cast<std::size_t>(page * kBookPageSize); ++i)
      books.push_back(found[i]);
    return {200, Json{{"books", books}, {"book_count", static_cast<std::int64_t>(found.size())}}};
  });

  table.add("booksContent", [](SchoolService& school, OperationRequest& c) -> ApiReply {
    auto book = school.store().get("books", c.requireText("oid"));
    if (!book) return ApiReply::error(404, "没有这本作业书");
    return {200, Json{{"bookId", str(*book, "oid")}, {"contents", book->value("contents", Json::array())}}};
  });
}

}  // namespace sandbox
