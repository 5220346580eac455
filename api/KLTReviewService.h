#pragma once
// The server's operations on review notebooks: tags, the notebooks of children, creating, renaming and deleting
// a notebook, its pages of topics and their tags, adding, moving and deleting topics. Signal forms only.
#include <string>

#include "api/KLTBaseHttpService.h"

class KLTReviewService : public KLTBaseHttpService {
 public:
  static constexpr const char* kClassName = "KLTReviewService";
  std::string serviceType() const override { return kClassName; }

  // DELETE "delete_review_book_tags": oid.
  rx::Signal<foundation::Json> delete_review_book_tags(const Text& oid);
  // GET "get_review_book_tags".
  rx::Signal<foundation::Json> get_review_book_tags();
  // POST "add_review_book_tags": name.
  rx::Signal<foundation::Json> add_review_book_tags(const Text& name);
  // GET "get_review_books": student_ids.
  rx::Signal<foundation::Json> get_review_books(const Text& student_ids);
  // POST "add_review_books": name, student_id.
  rx::Signal<foundation::Json> add_review_books(const Text& name, const Text& student_id);
  // GET "get_review_books_topic_exist": topic_id, student_id.
  rx::Signal<foundation::Json> get_review_books_topic_exist(const Text& topic_id, const Text& student_id);
  // DELETE "delete_review_books": review_book_id, student_id.
  rx::Signal<foundation::Json> delete_review_books(const Text& review_book_id, const Text& student_id);
  // GET "get_review_books_content": review_book_id, student_id, tag_id, last_created_at (as given).
  rx::Signal<foundation::Json> get_review_books_content(const Text& review_book_id, const Text& student_id,
                                                        const Text& tag_id, const foundation::Json& last_created_at);
  // POST "review_books_add_homework": review_book_id, student_id, topic_id, book_name, message_id, clazz_id,
  // homework_id, topic_title, tag_oid_and_value.
  rx::Signal<foundation::Json> review_books_add_homework(const Text& review_book_id, const Text& student_id,
                                                         const Text& topic_id, const Text& book_name,
                                                         const Text& message_id, const Text& clazz_id,
                                                         const Text& homework_id, const Text& topic_title,
                                                         const Text& tag_oid_and_value);
  // PUT "modify_review_books_name": review_book_id, student_id, new_name.
  rx::Signal<foundation::Json> modify_review_books_name(const Text& review_book_id, const Text& student_id,
                                                        const Text& book_name);
  // GET "move_review_books": review_book_id, student_id, review_book_topic_ids, to_review_book_id.
  rx::Signal<foundation::Json> move_review_books(const Text& review_book_id, const Text& student_id,
                                                 const Text& review_book_topic_ids, const Text& to_review_book_id);
  // DELETE "delete_review_books_content": review_book_id, student_id, review_book_topic_ids.
  rx::Signal<foundation::Json> delete_review_books_content(const Text& review_book_id, const Text& student_id,
                                                           const Text& review_book_topic_ids);
  // GET "get_review_books_review_book_tags": review_book_id, student_id.
  rx::Signal<foundation::Json> get_review_books_review_book_tags(const Text& review_book_id, const Text& student_id);
};
