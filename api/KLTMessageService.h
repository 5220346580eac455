#pragma once
// The server's operations on class messages: one message or a time window of a class's messages, sending,
// confirming, revoking, marking as seen, who has seen or confirmed, reminders, and the address of the
// confirmation report page. Ids travel as text; several ids as one text joined with "," by the caller.
#include <cstdint>
#include <optional>
#include <string>

#include "api/KLTBaseHttpService.h"
#include "frame/KLTUserType.h"

class KLTMessageService : public KLTBaseHttpService {
 public:
  static constexpr const char* kClassName = "KLTMessageService";
  std::string serviceType() const override { return kClassName; }

  // GET "get_message_object_show": message_id.
  rx::Signal<foundation::Json> get_message_object_show(const Text& message_id);
  // GET "get_clazz_messages": clazz_ids, user_type, student_id, begin_message_time, end_message_time (ms). Every form
  // keeps the reply's "messages" entries that are objects as their text (foundation::json::isDeferredObject), split as
  // the body inflates, for a page may run to the body limit; a reader parses each as it reads it.
  rx::Signal<foundation::Json> get_clazz_messages(const Text& clazz_ids, KLTUserType user_type, const Text& student_id,
                                                  const Date& begin_message_time, const Date& end_message_time);
  // POST "send_clazz_messages": clazz_id, message (the message dictionary as compact JSON text; not sent when
  // absent).
  rx::Signal<foundation::Json> send_clazz_messages(const Text& clazz_id, const foundation::Json& message);
  // PUT "confirm_clazz_messages": clazz_id, message_id, student_id, confirm_message.
  rx::Signal<foundation::Json> confirm_clazz_messages(const Text& clazz_id, const Text& message_id,
                                                      const Text& student_id, const Text& confirm_message);
  // DELETE "delete_clazz_message": message_id.
  rx::Signal<foundation::Json> delete_clazz_message(const Text& message_id);
  // PUT "message_is_look": message_ids, student_id.
  rx::Signal<foundation::Json> message_is_look(const Text& message_ids, const Text& student_id);
  // GET "get_clazz_message_view": message_ids.
  rx::Signal<foundation::Json> get_clazz_message_view(const Text& message_ids);
  // GET "get_message_confirm_data": message_ids.
  rx::Signal<foundation::Json> get_message_confirm_data(const Text& message_ids);
  // GET "get_message_is_confirm": message_ids, student_id.
  rx::Signal<foundation::Json> get_message_is_confirm(const Text& message_ids, const Text& student_id);
  // GET "get_clazz_message_remind": message_id, remind_type.
  rx::Signal<foundation::Json> get_clazz_message_remind(const Text& message_id, std::int64_t remind_type);
  // POST "send_clazz_message_remind": message_id, remind_type, student_ids.
  rx::Signal<foundation::Json> send_clazz_message_remind(const Text& message_id, std::int64_t remind_type,
                                                         const Text& student_ids);
  // The confirmation report page: {"url": address} with message_id and session_id in its query, built at each
  // subscription; the error of code 8192 while the web base is unknown.
  rx::Signal<foundation::Json> get_message_report(const Text& message_id);

  // Block forms.
  void get_message_object_show(const Text& message_id, Success success, Failure failure);
  void get_clazz_messages(const Text& clazz_ids, KLTUserType user_type, const Text& student_id,
                          const Date& begin_message_time, const Date& end_message_time, Success success,
                          Failure failure);
  // The same, the reply decoded off the main thread (for the message poll, whose replies run to 200 messages).
  void get_clazz_messages(DecodedOffMain, const Text& clazz_ids, KLTUserType user_type, const Text& student_id,
                          const Date& begin_message_time, const Date& end_message_time, MovedSuccess success,
                          Failure failure);
  void send_clazz_messages(const Text& clazz_id, const foundation::Json& message, Success success, Failure failure);
  // Sends clazz_id, message_id and student_id only.
  void confirm_clazz_messages(const Text& clazz_id, const Text& message_id, const Text& student_id, Success success,
                              Failure failure);
  // The success block gets the reply as received (null values kept).
  void delete_clazz_message(const Text& message_id, Success success, Failure fail);
  void get_clazz_message_view(const Text& message_ids, Success success, Failure fail);
  void get_message_confirm_data(const Text& message_ids, Success success, Failure failure);
  void get_message_is_confirm(const Text& message_ids, const Text& student_id, Success success, Failure failure);
  void get_message_report(const Text& message_id, Success success, Failure failure);

  // The report page address now; std::nullopt while the web base is unknown.
  std::optional<std::string> messageReportURL(const Text& message_id) const;
};
