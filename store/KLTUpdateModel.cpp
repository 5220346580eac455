/*
 * Connects property names, already mapped from reply keys by KPBaseModel, to the model's fields:
 * texts through one name-to-member table shared by setter and getter, updateMethod by its own
 * branch.
 */
#include "store/KLTUpdateModel.h"

#include "platform/foundation/JsonUtil.h"
#include "store/KPModelTextTable.h"

using foundation::Json;

namespace {
using KPModelTextTable::TextTable;
using KPModelTextTable::textProperty;
}  // namespace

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
    *text = foundation::json::textValue(value);
  } else if (key == "updateMethod") {
    // A text such as "2" is not parsed: it yields nothing and clears an earlier value.
    updateMethod = numberOf(value);
  }
}

std::optional<Json> KLTUpdateModel::propertyValue(const std::string& key) const {
  // The cast serves the lookup shared with the setter; the field found is only read.
  auto& self = const_cast<KLTUpdateModel&>(*this);
  if (auto* text = textProperty(self, key, updateTexts())) return boxed(*text);
  if (key == "updateMethod") return updateMethod;
  return std::nullopt;
}
