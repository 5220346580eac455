#pragma once
// A plain notice record filled by key-value coding from a notice dictionary: "id" sets noticeId, "date"
// (milliseconds) sets date in seconds, "data" sets data and classId (its entry "classId"); every other key sets
// the field of its own name, and keys without a field are ignored. Nothing in the app makes one yet.
#include <optional>
#include <string>

#include "platform/foundation/KeyValueCoding.h"

class KLTNoticeModel : public foundation::KeyValueCoding {
 public:
  std::optional<foundation::Json> valueForKey(const std::string& key) const override;
  void setValueForKey(const std::string& key, const foundation::Json& value) override;

  std::optional<std::string> noticeId;
  std::optional<std::string> type;
  // Seconds since 1970.
  std::optional<double> date;
  foundation::Json data;
  std::optional<std::string> classId;
};
