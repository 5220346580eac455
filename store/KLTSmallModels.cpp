/*
 * Gives the small models access to their properties by name, for writing from JSON and for reading
 * back. Each model with text properties lists them in a table of member pointers, which is tried
 * first; numbers and dates have branches of their own. An unknown key is ignored on writing and
 * gives nothing on reading.
 */
#include "store/KLTSmallModels.h"

#include <vector>

#include "platform/foundation/JsonUtil.h"

using foundation::Json;

namespace {

// The text property of `key` in a table of names, or nullptr.
template <class M>
using TextTable = std::vector<std::pair<const char*, std::optional<std::string> M::*>>;

// The result points into `model` and must not outlive it. `key` is a std::string, so the
// comparison is by characters, not by address.
template <class M>
std::optional<std::string>* textProperty(M& model, const std::string& key, const TextTable<M>& table) {
  for (const auto& [name, member] : table) {
    if (key == name) return &(model.*member);
  }
  return nullptr;
}

}  // namespace

namespace {

// The text properties of a book, by name.
const TextTable<KLTBookModel>& bookTexts() {
  // Built once, at the first call. A text property missing from this table can be neither written
  // nor read by key.
  static const TextTable<KLTBookModel> table{{"bookId", &KLTBookModel::bookId},     {"name", &KLTBookModel::name},
                                             {"grade", &KLTBookModel::grade},       {"subject", &KLTBookModel::subject},
                                             {"semester", &KLTBookModel::semester}, {"press", &KLTBookModel::press},
                                             {"isbn", &KLTBookModel::isbn},         {"type", &KLTBookModel::type},
                                             {"material", &KLTBookModel::material}};
  return table;
}

}  // namespace

// Keys are property names here: "bookId" matches, while the JSON name "id" matches nothing.
void KLTBookModel::setPropertyValue(const std::string& key, const Json& value) {
  if (auto* text = textProperty(*this, key, bookTexts())) {
    *text = textOf(value);
  } else if (key == "createTime") {
    createTime = numberOf(value);
  } else if (key == "parseStatus") {
    parseStatus = numberOf(value);
  }
}

std::optional<Json> KLTBookModel::propertyValue(const std::string& key) const {
  // The cast lets reading share textProperty with writing; the pointer it gives is only read, so
  // the model stays unchanged.
  auto& self = const_cast<KLTBookModel&>(*this);
  if (auto* text = textProperty(self, key, bookTexts())) return boxed(*text);
  // Can be read but not written by key: it follows `name`.
  if (key == "showName") return boxed(showName());
  if (key == "createTime") return createTime;
  if (key == "parseStatus") return parseStatus;
  return std::nullopt;
}

namespace {

// The text properties of a class-list entry, by name.
const TextTable<KLTClassListModel>& classListTexts() {
  static const TextTable<KLTClassListModel> table{{"classId", &KLTClassListModel::classId},
                                                  {"className", &KLTClassListModel::className},
                                                  {"classNum", &KLTClassListModel::classNum},
                                                  {"creator", &KLTClassListModel::creator},
                                                  {"creatorId", &KLTClassListModel::creatorId}};
  return table;
}

}  // namespace

void KLTClassListModel::setPropertyValue(const std::string& key, const Json& value) {
  if (auto* text = textProperty(*this, key, classListTexts())) {
    *text = textOf(value);
  } else if (key == "createDate") {
    // A null or a value that gives no number clears the date; 1700000000000 is kept as
    // 1700000000.0.
    auto ms = value.is_null() ? std::nullopt : foundation::json::doubleValue(value);
    createDate = ms ? std::optional<double>(*ms / 1000.0) : std::nullopt;
  } else if (key == "status") {
    status = numberOf(value);
  }
}

std::optional<Json> KLTClassListModel::propertyValue(const std::string& key) const {
  auto& self = const_cast<KLTClassListModel&>(*this);
  if (auto* text = textProperty(self, key, classListTexts())) return boxed(*text);
  // Given in seconds, so passing it back to setPropertyValue would divide it a second time:
  // 1700000000 would become 1700000.
  if (key == "createDate") return boxed(createDate);
  if (key == "status") return status;
  return std::nullopt;
}

namespace {

const TextTable<KLTUpdateModel>& updateTexts() {
  static const TextTable<KLTUpdateModel> table{{"currentVersion", &KLTUpdateModel::currentVersion},
                                               {"updateLog", &KLTUpdateModel::updateLog},
                                               {"dlUrl", &KLTUpdateModel::dlUrl}};
  return table;
}

}  // namespace

void KLTUpdateModel::setPropertyValue(const std::string& key, const Json& value) {
  if (auto* text = textProperty(*this, key, updateTexts())) {
    *text = textOf(value);
  } else if (key == "updateMethod") {
    updateMethod = numberOf(value);
  }
}

std::optional<Json> KLTUpdateModel::propertyValue(const std::string& key) const {
  auto& self = const_cast<KLTUpdateModel&>(*this);
  if (auto* text = textProperty(self, key, updateTexts())) return boxed(*text);
  if (key == "updateMethod") return updateMethod;
  return std::nullopt;
}

// An unset `book_info` and an unknown key give the same empty answer.
std::optional<Json> KLTBaseInfo::valueForKey(const std::string& key) const {
  return key == "book_info" ? book_info : std::nullopt;
}

void KLTBaseInfo::setValueForKey(const std::string& key, const Json& value) {
  // A value that is not an object, null included, clears what was held instead of leaving it.
  if (key == "book_info") book_info = value.is_object() ? std::optional<Json>(value) : std::nullopt;
}
