#pragma once
// The server's operations on comments to class messages: the comments of given messages, adding (also as an
// answer), the comments addressed to the user in a set of classes over a time span, deleting and changing.
#include <cstdint>
#include <string>

#include "api/KLTBaseHttpService.h"
#include "frame/KLTUserType.h"

class KLTMsgCommentService : public KLTBaseHttpService {
 public:
  static constexpr const char* kClassName = "KLTMsgCommentService";
  std::string serviceType() const override { return kClassName; }

  // GET "get_comments": message_ids (the list joined with ","; not sent when absent or empty), created_at (ms).
  rx::Signal<foundation::Json> get_comments(const foundation::Json& message_ids, const Date& created_at);
  // POST "add_comments": message_id, content, user_type, student_id, to_user_name, to_user_id.
  rx::Signal<foundation::Json> add_comments(const Text& message_id, const Text& content, KLTUserType user_type,
                                            const Text& student_id, const Text& to_user_id,
                                            const Text& to_user_name);
  // GET "get_user_comments": created_at, clazz_ids, begin_comment_time, end_comment_time (ms), and page only when
  // it is 1 or more.
  rx::Signal<foundation::Json> get_user_comments(const Date& created_at, const Date& begin_comment_time,
                                                 const Date& end_comment_time, const Text& clazz_ids,
                                                 std::int32_t page);
  // DELETE "delete_user_comments": oid.
  rx::Signal<foundation::Json> delete_user_comments(const Text& oid);
  // PUT "modify_user_comments": oid, content.
  rx::Signal<foundation::Json> modify_user_comments(const Text& oid, const Text& content);

  // Block forms (DELETE's success block gets the reply as received).
  void get_comments(const foundation::Json& message_ids, const Date& created_at, Success success, Failure failure);
  // The same, decoded off the main thread as the body inflates, with each listed message kept as its text (see
  // foundation::json::isDeferredObject): a message's long comment list is read later one comment at a time, never
  // held whole as a value nor beside the body's text. A reply of another shape comes decoded as it is.
  void get_comments(DecodedOffMain, const foundation::Json& message_ids, const Date& created_at, MovedSuccess success,
                    Failure failure);
  void add_comments(const Text& message_id, const Text& content, KLTUserType user_type, const Text& student_id,
                    const Text& to_user_id, const Text& to_user_name, Success success, Failure failure);
  void get_user_comments(const Date& created_at, const Date& begin_comment_time, const Date& end_comment_time,
                         const Text& clazz_ids, std::int32_t page, Success success, Failure failure);
  void delete_user_comments(const Text& oid, Success success, Failure failure);
  void modify_user_comments(const Text& oid, const Text& content, Success success, Failure failure);
};
