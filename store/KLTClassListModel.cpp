/*
 * Fills a class-list entry from JSON values by key and reads them back as JSON. One table of
 * member pointers serves the text properties in both directions, while the date and the status are
 * matched by name. Unknown keys are ignored on writing and answer nothing on reading.
 */
#include "store/KLTClassListModel.h"

#include "platform/foundation/JsonUtil.h"
#include "store/KPModelTextTable.h"

using foundation::Json;

namespace {
using KPModelTextTable::TextTable;
using KPModelTextTable::textProperty;
}  // namespace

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
    *text = foundation::json::textValue(value);
  } else if (key == "createDate") {
    // A null or unreadable value clears the date rather than keeping the old one; 1500 is kept as
    // 1.5.
    auto ms = value.is_null() ? std::nullopt : foundation::json::doubleValue(value);
    createDate = ms ? std::optional<double>(*ms / 1000.0) : std::nullopt;
  } else if (key == "status") {
    status = numberOf(value);
  }
}

std::optional<Json> KLTClassListModel::propertyValue(const std::string& key) const {
  auto& self = const_cast<KLTClassListModel&>(*this);
  if (auto* text = textProperty(self, key, classListTexts())) return boxed(*text);
  // Answers seconds, so passing this value back to setPropertyValue would divide it by 1000 again.
  if (key == "createDate") return boxed(createDate);
  if (key == "status") return status;
  return std::nullopt;
}
