/*
 * Reads and writes a book's fields by name. Text fields go through one table of member pointers
 * that serves both directions, so a text field added there is readable and writable at once; the
 * two number fields are handled by hand.
 */
#include "store/KLTBookModel.h"

#include "platform/foundation/JsonUtil.h"
#include "store/KPModelTextTable.h"

using foundation::Json;

namespace {
using KPModelTextTable::TextTable;
using KPModelTextTable::textProperty;
}  // namespace

namespace {

// The text properties of a book, by name.
const TextTable<KLTBookModel>& bookTexts() {
  static const TextTable<KLTBookModel> table{{"bookId", &KLTBookModel::bookId},     {"name", &KLTBookModel::name},
                                             {"grade", &KLTBookModel::grade},       {"subject", &KLTBookModel::subject},
                                             {"semester", &KLTBookModel::semester}, {"press", &KLTBookModel::press},
                                             {"isbn", &KLTBookModel::isbn},         {"type", &KLTBookModel::type},
                                             {"material", &KLTBookModel::material}};
  return table;
}

}  // namespace

// Unknown keys are ignored, and so is "showName", which can be read but is only a view of `name`.
void KLTBookModel::setPropertyValue(const std::string& key, const Json& value) {
  if (auto* text = textProperty(*this, key, bookTexts())) {
    *text = foundation::json::textValue(value);
  } else if (key == "createTime") {
    createTime = numberOf(value);
  } else if (key == "parseStatus") {
    parseStatus = numberOf(value);
  }
}

std::optional<Json> KLTBookModel::propertyValue(const std::string& key) const {
  // textProperty is handed a mutable model; the cast lets the writing table serve reading too, and
  // nothing is changed through it here.
  auto& self = const_cast<KLTBookModel&>(*this);
  if (auto* text = textProperty(self, key, bookTexts())) return boxed(*text);
  if (key == "showName") return boxed(showName());
  if (key == "createTime") return createTime;
  if (key == "parseStatus") return parseStatus;
  return std::nullopt;
}
