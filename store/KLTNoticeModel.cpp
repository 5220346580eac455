/*
 * Maps notice keys to typed fields and back. Setting converts to text or seconds and clears the
 * field when the value does not fit; reading gives nullopt for an unset field or unknown key.
 */
#include "store/KLTNoticeModel.h"

using foundation::Json;

namespace {

// A text field takes texts and the decimal form of numbers; anything else clears it.
std::optional<std::string> textOf(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  if (value.is_number()) return value.dump();
  return std::nullopt;
}

}  // namespace

// Reading uses the field names, so a value set under "id" is read back as "noticeId", and "date"
// comes back in seconds, not the milliseconds that were set.
std::optional<Json> KLTNoticeModel::valueForKey(const std::string& key) const {
  auto text = [](const std::optional<std::string>& t) -> std::optional<Json> {
    if (!t) return std::nullopt;
    return Json(*t);
  };
  if (key == "noticeId") return text(noticeId);
  if (key == "type") return text(type);
  if (key == "classId") return text(classId);
  if (key == "date") return date ? std::optional<Json>(Json(*date)) : std::nullopt;
  if (key == "data") return data.is_null() ? std::nullopt : std::optional<Json>(data);
  return std::nullopt;
}

void KLTNoticeModel::setValueForKey(const std::string& key, const Json& value) {
  if (key == "id" || key == "noticeId") {
    noticeId = textOf(value);
  } else if (key == "date") {
    if (value.is_number()) {
      date = value.get<double>() / 1000.0;
    } else if (value.is_string()) {
      try {
        // Takes a number in text form, "1500" giving 1.5; stod throws on text without a leading
        // number or out of range, which clears the date.
        date = std::stod(value.get<std::string>()) / 1000.0;
      } catch (const std::exception&) {
        date.reset();
      }
    } else {
      date.reset();
    }
  } else if (key == "data") {
    data = value;
    // Setting "data" also overwrites classId, clearing it when the entry is absent, so the order
    // of "data" and "classId" matters.
    classId = value.is_object() && value.contains("classId") ? textOf(value["classId"]) : std::nullopt;
  } else if (key == "type") {
    type = textOf(value);
  } else if (key == "classId") {
    classId = textOf(value);
  }
}
