#pragma once
// The exercise books: a search a page at a time, and one book's content.
#include <cstdint>
#include <string>

#include "api/KLTBaseHttpService.h"

class KLTBooksService : public KLTBaseHttpService {
 public:
  static constexpr const char* kClassName = "KLTBooksService";
  std::string serviceType() const override { return kClassName; }

  // GET "getBooks": search_text, subject_id, version_id, grade_id, page (always sent), province.
  rx::Signal<foundation::Json> getBooks(const Text& search_text, const Text& subject_id, const Text& version_id,
                                        const Text& grade_id, std::int64_t page, const Text& province);
  // GET "booksContent": oid.
  rx::Signal<foundation::Json> booksContent(const Text& oid);
  void getBooks(const Text& search_text, const Text& subject_id, const Text& version_id, const Text& grade_id,
                std::int64_t page, const Text& province, Success success, Failure failure);
  void booksContent(const Text& oid, Success success, Failure failure);
};
