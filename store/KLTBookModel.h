/*
 * Describes a book as optional fields that stay empty until a record supplies them, with access by
 * key through the base model's overridden hooks.
 */
#pragma once
#include <optional>
#include <string>

#include "store/KPBaseModel.h"

// A book record; "id" fills `bookId`.
class KLTBookModel : public KPBaseModel {
 public:
  // One JSON object member, the record's key first and the property second.
  foundation::Json JSONKeyPathsByPropertyKey() const override { return {{"id", "bookId"}}; }

  std::optional<std::string> bookId, name, grade, subject, semester, press, isbn, type, material;
  std::optional<foundation::Json> createTime, parseStatus;  // numbers
  // The same as `name`.
  std::optional<std::string> showName() const { return name; }

 protected:
  void setPropertyValue(const std::string& key, const foundation::Json& value) override;
  std::optional<foundation::Json> propertyValue(const std::string& key) const override;
};
