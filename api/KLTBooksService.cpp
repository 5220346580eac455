/*
 * Turns each book operation into one Call made by a file-local function, which the signal form
 * passes to signalOf and the block form to send, so both forms of an operation ask for the same
 * key with the same parameters.
 */
#include "api/KLTBooksService.h"

using api::text;
using foundation::Json;
using Call = KLTBaseHttpService::Call;
using Verb = KLTBaseHttpService::Verb;
using Text = KLTBaseHttpService::Text;

namespace {

// An absent text becomes null through text() and the base drops it before sending, whereas an
// empty text is not null and goes out. With only grade_id "3" and page 1 given, the request
// carries those two plus the common parameters.
Call booksCall(const Text& search_text, const Text& subject_id, const Text& version_id, const Text& grade_id,
               std::int64_t page, const Text& province) {
  return {Verb::Get, "getBooks",
          {{"search_text", text(search_text)},
           {"subject_id", text(subject_id)},
           {"version_id", text(version_id)},
           {"grade_id", text(grade_id)},
           {"page", page},
           {"province", text(province)}}};
}
Call booksContentCall(const Text& oid) { return {Verb::Get, "booksContent", {{"oid", text(oid)}}}; }

}  // namespace

rx::Signal<Json> KLTBooksService::getBooks(const Text& search_text, const Text& subject_id, const Text& version_id,
                                           const Text& grade_id, std::int64_t page, const Text& province) {
  return signalOf(booksCall(search_text, subject_id, version_id, grade_id, page, province));
}
rx::Signal<Json> KLTBooksService::booksContent(const Text& oid) { return signalOf(booksContentCall(oid)); }
void KLTBooksService::getBooks(const Text& search_text, const Text& subject_id, const Text& version_id,
                               const Text& grade_id, std::int64_t page, const Text& province, Success success,
                               Failure failure) {
  send(booksCall(search_text, subject_id, version_id, grade_id, page, province), std::move(success),
       std::move(failure));
}
void KLTBooksService::booksContent(const Text& oid, Success success, Failure failure) {
  send(booksContentCall(oid), std::move(success), std::move(failure));
}
