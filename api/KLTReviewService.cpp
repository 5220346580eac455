/*
 * Maps review notebook operations to requests whose replies come back as signals. Reads go through
 * getToForumServer and deletions through deleteToForumServer, while POST and PUT operations pass a
 * Call with its verb to signalOf. Each method builds its parameters in place and keeps nothing
 * afterwards, so ids needed by a later call, such as a notebook's, have to be carried by the
 * caller. Nearly all arguments are plain Text, which makes their order the main thing to watch
 * when editing a call.
 */
#include "api/KLTReviewService.h"

using api::text;
using foundation::Json;

rx::Signal<Json> KLTReviewService::delete_review_book_tags(const Text& oid) {
  return deleteToForumServer("delete_review_book_tags", {{"oid", text(oid)}});
}
rx::Signal<Json> KLTReviewService::get_review_book_tags() {
  // There are no parameters, so an explicit empty object is passed to keep the same shape as the
  // keyed objects elsewhere.
  return getToForumServer("get_review_book_tags", Json::object());
}
rx::Signal<Json> KLTReviewService::add_review_book_tags(const Text& name) {
  return signalOf({Verb::Post, "add_review_book_tags", {{"name", text(name)}}});
}
rx::Signal<Json> KLTReviewService::get_review_books(const Text& student_ids) {
  // student_ids is one Text value, not a JSON list, so several ids must be combined before the
  // call.
  return getToForumServer("get_review_books", {{"student_ids", text(student_ids)}});
}
rx::Signal<Json> KLTReviewService::add_review_books(const Text& name, const Text& student_id) {
  return signalOf({Verb::Post, "add_review_books", {{"name", text(name)}, {"student_id", text(student_id)}}});
}
// The topic comes first and the student second; the notebook operations take the notebook id in
// that first place. A mixed-up id would still compile.
rx::Signal<Json> KLTReviewService::get_review_books_topic_exist(const Text& topic_id, const Text& student_id) {
  return getToForumServer("get_review_books_topic_exist",
                          {{"topic_id", text(topic_id)}, {"student_id", text(student_id)}});
}
rx::Signal<Json> KLTReviewService::delete_review_books(const Text& review_book_id, const Text& student_id) {
  return deleteToForumServer("delete_review_books",
                             {{"review_book_id", text(review_book_id)}, {"student_id", text(student_id)}});
}
rx::Signal<Json> KLTReviewService::get_review_books_content(const Text& review_book_id, const Text& student_id,
                                                            const Text& tag_id, const Json& last_created_at) {
  // last_created_at is put in as the Json value it arrived as, without text() or a date
  // conversion, so a number stays a number. The caller is responsible for giving it in the form
  // the server expects.
  return getToForumServer("get_review_books_content", {{"review_book_id", text(review_book_id)},
                                                       {"student_id", text(student_id)},
                                                       {"tag_id", text(tag_id)},
                                                       {"last_created_at", last_created_at}});
}
rx::Signal<Json> KLTReviewService::review_books_add_homework(const Text& review_book_id, const Text& student_id,
                                                             const Text& topic_id, const Text& book_name,
                                                             const Text& message_id, const Text& clazz_id,
                                                             const Text& homework_id, const Text& topic_title,
                                                             const Text& tag_oid_and_value) {
  // Nine arguments of one type follow each other here. The keys are listed in the same order as
  // the arguments, which makes a misplaced one easier to spot; keep the two lists in step when
  // adding a field.
  return signalOf({Verb::Post, "review_books_add_homework",
                   {{"review_book_id", text(review_book_id)},
                    {"student_id", text(student_id)},
                    {"topic_id", text(topic_id)},
                    {"book_name", text(book_name)},
                    {"message_id", text(message_id)},
                    {"clazz_id", text(clazz_id)},
                    {"homework_id", text(homework_id)},
                    {"topic_title", text(topic_title)},
                    {"tag_oid_and_value", text(tag_oid_and_value)}}});
}
rx::Signal<Json> KLTReviewService::modify_review_books_name(const Text& review_book_id, const Text& student_id,
                                                            const Text& book_name) {
  // The argument book_name is sent under the key new_name, whereas review_books_add_homework sends
  // its book_name under that same name. Renaming the key to match the argument would change the
  // request.
  return signalOf({Verb::Put, "modify_review_books_name",
                   {{"review_book_id", text(review_book_id)},
                    {"student_id", text(student_id)},
                    {"new_name", text(book_name)}}});
}
rx::Signal<Json> KLTReviewService::move_review_books(const Text& review_book_id, const Text& student_id,
                                                     const Text& review_book_topic_ids,
                                                     const Text& to_review_book_id) {
  // review_book_id and to_review_book_id are both Text, so swapping them compiles and sends the
  // notebooks in reversed roles. The topic ids travel as one Text value, already combined by the
  // caller.
  return getToForumServer("move_review_books", {{"review_book_id", text(review_book_id)},
                                                {"student_id", text(student_id)},
                                                {"review_book_topic_ids", text(review_book_topic_ids)},
                                                {"to_review_book_id", text(to_review_book_id)}});
}
rx::Signal<Json> KLTReviewService::delete_review_books_content(const Text& review_book_id, const Text& student_id,
                                                               const Text& review_book_topic_ids) {
  // Differs from delete_review_books by the operation name and the added topic ids. Both are
  // needed: the name selects the operation, and the ids say which topics it concerns.
  return deleteToForumServer("delete_review_books_content",
                             {{"review_book_id", text(review_book_id)},
                              {"student_id", text(student_id)},
                              {"review_book_topic_ids", text(review_book_topic_ids)}});
}
rx::Signal<Json> KLTReviewService::get_review_books_review_book_tags(const Text& review_book_id,
                                                                     const Text& student_id) {
  return getToForumServer("get_review_books_review_book_tags",
                          {{"review_book_id", text(review_book_id)}, {"student_id", text(student_id)}});
}
