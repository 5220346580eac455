#pragma once
// Book information for the screens, kept by the container.
#include <optional>
#include <string>

#include "platform/di/Container.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/KeyValueCoding.h"

// Book information for the screens (a container singleton).
class KLTBaseInfo : public di::Injectable, public foundation::KeyValueCoding {
 public:
  std::optional<foundation::Json> book_info;  // dictionary

  std::optional<foundation::Json> valueForKey(const std::string& key) const override;
  // Only "book_info" is kept; other keys are ignored.
  void setValueForKey(const std::string& key, const foundation::Json& value) override;
};
