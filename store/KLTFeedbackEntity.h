#pragma once
// One message of the feedback chat between a user and the service side. The greeting the device makes by itself
// is `local`; it never serves as a paging point.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/KPManagedObject.h"

class KLTFeedbackEntity;
using KLTFeedbackEntityPtr = std::shared_ptr<KLTFeedbackEntity>;

class KLTFeedbackEntity : public KPEntity<KLTFeedbackEntity> {
 public:
  static constexpr const char* kEntityName = "KLTFeedbackEntity";
  using KPEntity::KPEntity;

  std::optional<std::string> oid() const { return textValue("oid"); }
  std::optional<std::string> content() const { return textValue("content"); }
  std::optional<std::int64_t> created_at() const { return integerValue("created_at"); }
  bool is_user_send() const { return boolValue("is_user_send").value_or(false); }
  std::optional<std::string> system_user_name() const { return textValue("system_user_name"); }
  bool read() const { return boolValue("read").value_or(false); }
  std::optional<std::string> user_id() const { return textValue("user_id"); }
  // A message whose flag was never set went through the server.
  bool local() const { return boolValue("local").value_or(false); }

  // The user's messages, oldest first; nothing for a missing user id.
  static std::vector<KLTFeedbackEntityPtr> findByUserId(const std::optional<std::string>& userId);
  static KLTFeedbackEntityPtr findOrInsertByUserId(const std::optional<std::string>& userId,
                                                   const std::optional<std::string>& feedbackId);
  // The user's newest / oldest message that went through the server.
  static KLTFeedbackEntityPtr latestFeedbackByUserId(const std::optional<std::string>& userId);
  static KLTFeedbackEntityPtr earliestFeedbackByUserId(const std::optional<std::string>& userId);
};
