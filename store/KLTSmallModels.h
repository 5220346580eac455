#pragma once
// Small models of the store: a book record, a class-list entry, and two container singletons that hold data for
// the screens (the book information and the school).
#include <optional>
#include <string>

#include "platform/di/Container.h"
#include "store/KPBaseModel.h"

// A book record; "id" fills `bookId`.
class KLTBookModel : public KPBaseModel {
 public:
  foundation::Json JSONKeyPathsByPropertyKey() const override { return {{"id", "bookId"}}; }

  std::optional<std::string> bookId, name, grade, subject, semester, press, isbn, type, material;
  std::optional<foundation::Json> createTime, parseStatus;  // numbers
  // The same as `name`.
  std::optional<std::string> showName() const { return name; }

 protected:
  void setPropertyValue(const std::string& key, const foundation::Json& value) override;
  std::optional<foundation::Json> propertyValue(const std::string& key) const override;
};

// An entry of a class list. "createDate" arrives in milliseconds and is kept in seconds.
class KLTClassListModel : public KPBaseModel {
 public:
  std::optional<std::string> classId, className, classNum, creator, creatorId;
  std::optional<double> createDate;        // seconds since 1970
  std::optional<foundation::Json> status;  // number

 protected:
  void setPropertyValue(const std::string& key, const foundation::Json& value) override;
  std::optional<foundation::Json> propertyValue(const std::string& key) const override;
};

// The typed form of the server's update entry ("ios" of the launch configuration).
class KLTUpdateModel : public KPBaseModel {
 public:
  foundation::Json JSONKeyPathsByPropertyKey() const override {
    return {{"update_method", "updateMethod"},
            {"current_version", "currentVersion"},
            {"update_log", "updateLog"},
            {"dl_url", "dlUrl"}};
  }

  std::optional<foundation::Json> updateMethod;  // number
  std::optional<std::string> currentVersion, updateLog, dlUrl;

 protected:
  void setPropertyValue(const std::string& key, const foundation::Json& value) override;
  std::optional<foundation::Json> propertyValue(const std::string& key) const override;
};

// Book information for the screens (a container singleton).
class KLTBaseInfo : public di::Injectable, public foundation::KeyValueCoding {
 public:
  std::optional<foundation::Json> book_info;  // dictionary

  std::optional<foundation::Json> valueForKey(const std::string& key) const override;
  // Only "book_info" is kept; other keys are ignored.
  void setValueForKey(const std::string& key, const foundation::Json& value) override;
};

// The school (a container singleton with nothing of its own yet).
class KLTSchool : public di::Injectable {};
