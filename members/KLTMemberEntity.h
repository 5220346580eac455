#pragma once
// The member list of one class, in memory, as the phone-book service returns it: teachers, students and, under
// each student, that student's parents. Members stay JSON dictionaries as the server sent them, normalised into one
// shape: teachers get the teacher's "user_type"; students get "oid" copied from "student_id" and the pupil's; parents get
// "oid" copied from "user_id" and the parent's (the source keys stay). Ids compare as exact texts.
//
// KLTMember is the stateless facade in front of the phone-book service that the member screens use. Every change
// of membership is announced on the default notification centre as MemberUpdateNotification, synchronously on the
// posting thread (the main thread). Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "frame/KLTUserType.h"
#include "platform/di/Container.h"
#include "platform/foundation/Json.h"
#include "platform/rx/Property.h"
#include "platform/rx/Signal.h"
#include "store/KLTUserEntity.h"

class KLTPhoneBookService;

inline constexpr char MemberUpdateNotification[] = "MemberUpdateNotification";
// userInfo keys: the member concerned (JSON null when none), the kind of change, and in the three-key form the
// student a parent belongs to (JSON null when none).
inline constexpr char kMemberEntityUpdateData[] = "MemberEntityUpdateData";
inline constexpr char kMemberEntityUpdateType[] = "MemberEntityUpdateType";
inline constexpr char kMemberEntityUpdateExt[] = "KLTMemberEntityUpdateExt";

enum KLTMemberUpdateType : std::uint64_t {
  KLTMemberUpdateTypeAdd = 0,
  KLTMemberUpdateTypeRemove = 1,
  KLTMemberUpdateTypeChange = 2,
};

class KLTMemberEntity {
 public:
  using Json = foundation::Json;

  KLTMemberEntity() = default;

  // Whether a phone-book reply has the shape a member list is read from: a dictionary whose "teachers", "students"
  // and "parents" are lists where present and not null. Anything else is a failed load, not a class without members.
  static bool isPhoneBook(const Json& reply);

  // Empties the three lists, then takes every key of the reply that names a property; "teachers" and "students"
  // are normalised (absent, null or empty lists stay empty); other keys are ignored.
  void setValuesForKeysWithDictionary(const Json& reply);

  // A teacher (by "user_type") is appended unchanged. Otherwise a dictionary whose "oid" is a known student's adds
  // the first of its "parents" (or its "parent") to that student — and nothing when it carries no parent; any
  // other dictionary becomes a new student with its parents normalised. Marks the list changed.
  void addUser(const Json& member);
  // Removes the member from its list (students, teachers, or the parents found with the given student). With a
  // student given, removing that student's last parent removes the student as well. An unknown member changes
  // nothing.
  void removeUser(const Json& member, const std::optional<Json>& extParams = std::nullopt);
  // Puts the member in place of the list entry with its "oid"; an unknown member changes nothing.
  void updateUser(const Json& member, const std::optional<Json>& extParams = std::nullopt);

  std::optional<Json> oldStudent(const std::string& oid) const;
  std::optional<Json> oldTeacherData(const std::string& oid) const;
  std::optional<Json> oldUserData(const std::string& oid) const;
  // The parents list of the student with that id, else of the first student holding a parent with that id; an
  // empty list when nothing matches.
  Json parentsWithOid(const std::string& parentId, const std::optional<std::string>& studentId) const;

  std::size_t studentsCount() const { return students_.size(); }
  // Distinct non-empty parent phone numbers over all students.
  std::size_t parentsCount() const;

  // --- class operations on single member dictionaries ---
  // Copies "student_id" to "oid" and normalises "parents" (without the single "parent" fallback).
  static void formatStudentUser(Json& student);
  // Copies "parent_id" to "oid".
  static void formatParentsUser(Json& parent);
  static void fixParentKeys(Json& student);
  // Posts MemberUpdateNotification; no member gives a JSON null. The second form adds the third key.
  static void postMemberUpdateNotification(const std::optional<Json>& member, std::uint64_t type);
  static void postMemberUpdateNotification(const std::optional<Json>& member, std::uint64_t type,
                                           const std::optional<Json>& ext);

  // --- properties as sent ---
  const Json& teachers() const { return teachers_; }
  const Json& students() const { return students_; }
  const Json& helpers() const { return helpers_; }
  // Reply values by property name ("school_id", "school_name", "clazz_name", "clazz_number", "clazz_user_count",
  // "create_time", "is_create", "oid", "user"); nothing when the reply had none.
  std::optional<Json> value(const std::string& property) const;

  // The list changed since the screen last drew it (false after creation and loading).
  rx::Property<bool> isChanged{false};

 private:
  Json* findStudent(const std::string& oid);
  Json* parentsListFor(const std::string& parentId, const std::optional<std::string>& studentId);
  // Chooses the list a member belongs to, as removal and replacement do; also the student of a parent list.
  Json* listFor(const Json& member, const std::optional<Json>& extParams, std::optional<std::string>* studentId);
  // The member's "oid" and list (and the student of a parent list); null for a member without an "oid".
  Json* locate(const Json& member, const std::optional<Json>& extParams, std::optional<std::string>* oid,
               std::optional<std::string>* studentId);

  Json teachers_ = Json::array();
  Json students_ = Json::array();
  Json helpers_ = Json::array();
  Json values_ = Json::object();
};

// A stateless facade over the phone-book service; a container singleton. Every operation returns the service's
// cold signal (values and errors delivered on the main thread).
class KLTMember : public di::Injectable {
 public:
  std::shared_ptr<KLTPhoneBookService> phoneBookService;
  void injectDependencies(di::Container& container) override;

  // The class's phone book as a new entity (one value, then completion); a request error is passed on, and a reply
  // that is no phone book (isPhoneBook) fails with the undecodable-reply error.
  rx::Signal<std::shared_ptr<KLTMemberEntity>> loadClassMemberSignal(const std::optional<std::string>& classId);
  rx::Signal<foundation::Json> addUserToClass(const std::optional<std::string>& classId,
                                              const std::optional<std::string>& createType,
                                              const std::optional<std::string>& name, const foundation::Json& phones,
                                              const std::optional<std::string>& identityName, bool isMustJoin);
  rx::Signal<foundation::Json> removeUser(const std::optional<std::string>& classId,
                                          const std::optional<std::string>& teacherId,
                                          const std::optional<std::string>& studentId,
                                          const std::optional<std::string>& parentId);
  // removeUser with the window's progress indicator up, which takes every touch meanwhile, so no second removal
  // (nor anything else) can be asked for before the reply. The request runs to its reply even when the screen that
  // asked has gone. The reply takes the indicator down (a failure through a toast of the error's text); then `done`
  // runs on the main thread with whether the member was removed.
  void removeUserShowingProgress(const std::optional<std::string>& classId,
                                 const std::optional<std::string>& teacherId,
                                 const std::optional<std::string>& studentId,
                                 const std::optional<std::string>& parentId, std::function<void(bool removed)> done);
  rx::Signal<foundation::Json> updatePhone_book(const std::optional<std::string>& classId,
                                                const std::optional<std::string>& teacherInfoId,
                                                const std::optional<std::string>& teacherInfoNickName,
                                                const std::optional<std::string>& studentInfoId,
                                                const std::optional<std::string>& studentInfoName,
                                                const std::optional<std::string>& studentInfoParentId,
                                                const std::optional<std::string>& studentInfoIdentifyName);
  rx::Signal<foundation::Json> import_phone_book(const std::optional<std::string>& classId,
                                                 const std::optional<std::string>& userId,
                                                 const std::optional<std::string>& studentId,
                                                 const std::optional<std::string>& phone,
                                                 const std::optional<std::string>& identityName);
};

// Shared readers of member dictionaries.
namespace MemberKeys {
// The text under the key (numbers as text, as foundation::json::stringValue reads it) when it is present, not null
// and not empty.
std::optional<std::string> validText(const foundation::Json& member, const char* key);
// "user_type" as an integer, 0 when absent.
KLTUserType userType(const foundation::Json& member);
// The value when it is a dictionary, else nothing.
std::optional<foundation::Json> dictionary(const std::optional<foundation::Json>& value);
}  // namespace MemberKeys
