#pragma once
// The record a row shows: nothing, a JSON value (a dictionary, a list, a number, a text …) or a shared object (an
// entity, a model). Rows that read "an entity or a dictionary" use valueForKeyPath, which walks both alike.
//
// A shared object is read back with object<T>() as the type it was stored with; objects that are key-value coding
// (entities and models) can also be read as any class of their hierarchy.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>

#include "platform/foundation/Json.h"
#include "platform/foundation/KeyValueCoding.h"

namespace views {

class DataRecord {
 public:
  using Json = foundation::Json;

  DataRecord() = default;
  DataRecord(Json json) : json_(std::move(json)) {}  // NOLINT(google-explicit-constructor): records are values
  DataRecord(const char* text) : json_(Json(text)) {}  // NOLINT(google-explicit-constructor)
  DataRecord(std::string text) : json_(Json(std::move(text))) {}  // NOLINT(google-explicit-constructor)
  template <class N, std::enable_if_t<std::is_arithmetic_v<N>, int> = 0>
  DataRecord(N number) : json_(Json(number)) {}  // NOLINT(google-explicit-constructor)
  template <class T>
  DataRecord(std::shared_ptr<T> object) {  // NOLINT(google-explicit-constructor)
    if (!object) return;
    if constexpr (std::is_base_of_v<foundation::KeyValueCoding, T>)
      keyValue_ = std::static_pointer_cast<const foundation::KeyValueCoding>(object);
    type_ = &typeid(T);
    constObject_ = std::is_const_v<T>;
    identity_ = std::move(object);
  }

  bool isEmpty() const { return !json_ && !identity_; }
  explicit operator bool() const { return !isEmpty(); }
  bool isJson() const { return json_.has_value(); }
  bool isObject() const { return identity_ != nullptr; }

  // The JSON value, or null when the record holds none.
  const Json* json() const { return json_ ? &*json_ : nullptr; }
  // The JSON value, or a JSON null when the record holds none.
  Json jsonOrNull() const { return json_.value_or(Json()); }

  // The shared object as T: the type it was stored with, or, for key-value coding objects, any class of their
  // hierarchy. Null otherwise.
  template <class T>
  std::shared_ptr<T> object() const {
    // The type it was stored with (a const object only as const).
    if (type_ && *type_ == typeid(T) && (std::is_const_v<T> || !constObject_))
      return std::const_pointer_cast<T>(std::static_pointer_cast<const T>(identity_));
    if constexpr (std::is_polymorphic_v<T> && std::is_base_of_v<foundation::KeyValueCoding, T>) {
      if (keyValue_) return std::const_pointer_cast<T>(std::dynamic_pointer_cast<const T>(keyValue_));
    }
    return nullptr;
  }
  // The object as key-value coding, when it is such an object.
  std::shared_ptr<const foundation::KeyValueCoding> keyValueObject() const { return keyValue_; }

  // The value under a key path ("userInfo.oid") of a JSON dictionary or a key-value coding object; std::nullopt
  // when the path leads nowhere or the record holds neither.
  std::optional<Json> valueForKeyPath(std::string_view path) const {
    if (json_) return foundation::valueForKeyPath(*json_, path);
    if (keyValue_) return foundation::valueForKeyPath(*keyValue_, path);
    return std::nullopt;
  }

  // The same record: the same object, or equal JSON values.
  bool isSame(const DataRecord& other) const {
    if (identity_ || other.identity_) return identity_ == other.identity_;
    return json_ == other.json_;
  }
  // The object's address (null for JSON and empty records).
  const void* identity() const { return identity_.get(); }

 private:
  std::optional<Json> json_;
  // A shared object, with the type it was stored with: no holder of its own, so that making and copying a record
  // allocates nothing (a long list makes a record a row).
  std::shared_ptr<const void> identity_;
  const std::type_info* type_ = nullptr;
  bool constObject_ = false;
  std::shared_ptr<const foundation::KeyValueCoding> keyValue_;
};

}  // namespace views
