#pragma once
// The feedback chat with the operator's customer service.
#include <cstdint>
#include <string>

#include "api/KLTBaseHttpService.h"

class KLTFeedbacksService : public KLTBaseHttpService {
 public:
  static constexpr const char* kClassName = "KLTFeedbacksService";
  std::string serviceType() const override { return kClassName; }

  // GET "get_feedbacks": begin_message_time, end_message_time (ms; absent dates not sent).
  rx::Signal<foundation::Json> get_feedbacks(const Date& begin_message_time, const Date& end_message_time);
  // POST "send_feedbacks": content, from_type.
  rx::Signal<foundation::Json> send_feedbacks(const Text& content, std::int64_t from_type);
  void get_feedbacks(const Date& begin_message_time, const Date& end_message_time, Success success, Failure failure);
  void send_feedbacks(const Text& content, std::int64_t from_type, Success success, Failure failure);
};
