#pragma once
// The base of the app's JSON models: a model keeps the value it was made from (`jsonData`) and fills its
// properties from a dictionary by key, through a per-class key table that maps JSON keys to property names. Keys
// without a property are dropped, and reading a key without a property answers nothing.
//
// Subclasses give their properties by overriding setPropertyValue / propertyValue; make them with
// KPBaseModel::make<T>(json) (or construct, then initWithDictionary).
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Json.h"
#include "platform/foundation/KeyValueCoding.h"

class KPBaseModel : public foundation::KeyValueCoding, public std::enable_shared_from_this<KPBaseModel> {
 public:
  template <class T>
  static std::shared_ptr<T> make(const foundation::Json& json) {
    auto model = std::make_shared<T>();
    model->initWithDictionary(json);
    return model;
  }

  // Keeps `json` as jsonData, then initValues().
  void initWithDictionary(const foundation::Json& json);
  // Sets every key of jsonData when it is a dictionary (null values as nothing).
  void initValues();
  const foundation::Json& jsonData() const { return jsonData_; }

  // JSON key → property name; an empty dictionary in the base.
  virtual foundation::Json JSONKeyPathsByPropertyKey() const { return foundation::Json::object(); }

  // The key is first redirected through the key table (when it holds a non-empty text for it).
  void setValueForKey(const std::string& key, const foundation::Json& value) override;
  std::optional<foundation::Json> valueForKey(const std::string& key) const override { return propertyValue(key); }

 protected:
  // Sets the property named `key`; a null value means nothing. Unknown keys are ignored.
  virtual void setPropertyValue(const std::string& key, const foundation::Json& value) {
    (void)key;
    (void)value;
  }
  virtual std::optional<foundation::Json> propertyValue(const std::string& key) const {
    (void)key;
    return std::nullopt;
  }

  // Helpers for the property setters.
  static std::optional<foundation::Json> numberOf(const foundation::Json& value);
  template <class V>
  static std::optional<foundation::Json> boxed(const std::optional<V>& v) {
    return v ? std::optional<foundation::Json>(foundation::Json(*v)) : std::nullopt;
  }

 private:
  foundation::Json jsonData_;
};
