/*
 * Declares a service with a single operation, callable as a signal or with success and failure
 * blocks.
 */
#pragma once
// Text messages to a class.
#include <cstdint>
#include <string>

#include "api/KLTBaseHttpService.h"

class KLTSmsService : public KLTBaseHttpService {
 public:
  static constexpr const char* kClassName = "KLTSmsService";
  std::string serviceType() const override { return kClassName; }

  // POST "sendSms": clazz_id, message.
  rx::Signal<foundation::Json> sendSms(const Text& clazz_id, const Text& message);
  // Block form of the same request; the two extra arguments select it.
  void sendSms(const Text& clazz_id, const Text& message, Success success, Failure failure);
};
