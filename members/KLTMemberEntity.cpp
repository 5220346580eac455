/*
 * Holds a class's members as JSON lists, with parents nested inside their students, and carries
 * phone-book requests to the service. A loaded reply is normalised on its way in: student and
 * parent ids move to "oid", and teachers, students and parents get a "user_type". Later lookups
 * and edits rely on this, since they choose a list by type and then compare "oid". Edits change
 * the lists in place and set isChanged when something really changed. KLTMember checks a reply's
 * shape before it builds an entity; its other requests pass through to the service.
 */
#include "members/KLTMemberEntity.h"

#include <set>

#include "api/ErrorMessages.h"
#include "api/KLTPhoneBookService.h"
#include "frame/CollectionHelpers.h"
#include "frame/KLTUserType.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/NotificationCenter.h"
#include "ui/KPPromptUtil.h"

using foundation::Json;

namespace MemberKeys {

// Folds absent and empty text into one result, so callers can fall back with a single test.
std::optional<std::string> validText(const Json& member, const char* key) {
  auto value = foundation::json::stringValue(member, key);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

// A member without a readable type gets KLTUserTypeNone, which listFor then treats like a parent.
KLTUserType userType(const Json& member) { return userTypeFromJson(member, "user_type").value_or(KLTUserTypeNone); }

// Lets objects through and turns other values, such as null or a list, into nullopt.
std::optional<Json> dictionary(const std::optional<Json>& value) {
  if (value && value->is_object()) return value;
  return std::nullopt;
}

}  // namespace MemberKeys

namespace {

// The reply keys kept in values_. Other single values are dropped, so a property that value()
// should return has to be added here.
const char* const kProperties[] = {"school_id",   "school_name", "clazz_name", "clazz_number", "clazz_user_count",
                                   "create_time", "is_create",   "oid",        "user"};

// A parent as the list keeps it: "oid" from "user_id", the parent's "user_type".
Json normalisedParent(const Json& parent) {
  Json copy = parent;
  // Lookups compare "oid", so a parent left with "user_id" alone would not be found by removeUser
  // or updateUser.
  KeyExtesion::replaceKeyName(copy, "user_id", "oid");
  copy["user_type"] = userTypeToJson(KLTUserTypeParent);
  return copy;
}

// Normalises the student's parents in place; with the fallback a single "parent" dictionary stands in for a
// missing "parents" list. A missing or empty source leaves the student as it was.
void normaliseParents(Json& student, bool parentFallback) {
  if (!student.is_object()) return;
  Json source;
  // A null "parents" counts as absent and lets the fallback apply, but an empty list does not:
  // with "parents": [] and a filled "parent", the student stays as it was and "parent" is not
  // used.
  if (student.contains("parents") && !student["parents"].is_null()) {
    source = student["parents"];
  } else if (parentFallback && student.contains("parent") && !student["parent"].is_null()) {
    source = Json::array({student["parent"]});
  } else {
    return;
  }
  if (!source.is_array()) return;
  Json parents = Json::array();
  for (const auto& parent : source) {
    // Entries that are not objects are dropped, provided a usable one remains: [null, P] becomes
    // [P], while [null] alone is left untouched by the test below.
    if (parent.is_object()) parents.push_back(normalisedParent(parent));
  }
  if (!parents.empty()) student["parents"] = std::move(parents);
}

// A member without an id matches nothing, so two entries lacking "oid" are not taken for the same
// person.
bool hasOid(const Json& member, const std::string& oid) {
  auto value = foundation::json::identityValue(member, "oid");
  return value && *value == oid;
}

// Returns a copy of the first match; changing it leaves the list alone. findStudent gives access
// to the stored entry instead.
std::optional<Json> firstWithOid(const Json& list, const std::string& oid) {
  for (const auto& member : list) {
    if (hasOid(member, oid)) return member;
  }
  return std::nullopt;
}

}  // namespace

// Asked before an entity is filled, because setValuesForKeysWithDictionary reports no failure; it
// passes over entries it cannot use.
bool KLTMemberEntity::isPhoneBook(const Json& reply) {
  for (const char* key : {"teachers", "students", "parents"})
    if (foundation::json::listAt(reply, key).wrong()) return false;
  return true;
}

// The three lists are replaced but the single properties are merged: a key absent from the new
// reply keeps its earlier value. The lists are emptied before the object test, so a reply that is
// not an object leaves them empty. isChanged is not touched, since loading is not an edit.
void KLTMemberEntity::setValuesForKeysWithDictionary(const Json& reply) {
  teachers_ = Json::array();
  helpers_ = Json::array();
  students_ = Json::array();
  if (!reply.is_object()) return;
  for (const char* key : kProperties) {
    if (reply.contains(key)) values_[key] = reply[key];
  }
  for (const auto& teacher : foundation::json::listAt(reply, "teachers").value()) {
    if (!teacher.is_object()) continue;
    Json copy = teacher;
    // The type follows from the list the entry came in and overwrites one the entry may carry.
    copy["user_type"] = userTypeToJson(KLTUserTypeTeacher);
    teachers_.push_back(std::move(copy));
  }
  for (const auto& student : foundation::json::listAt(reply, "students").value()) {
    if (!student.is_object()) continue;
    Json copy = student;
    KeyExtesion::replaceKeyName(copy, "student_id", "oid");
    // With the fallback on, a student that has just a single "parent" still ends up with a
    // "parents" list, the one place the lookups and parentsCount search.
    normaliseParents(copy, true);
    copy["user_type"] = userTypeToJson(KLTUserTypePupil);
    students_.push_back(std::move(copy));
  }
  // Helpers are taken as they come, without the renaming and typing done above.
  if (reply.contains("helpers")) helpers_ = reply["helpers"];
}

// A property stored as null comes back as JSON null; one that was not stored comes back as
// nullopt.
std::optional<Json> KLTMemberEntity::value(const std::string& property) const {
  if (!values_.contains(property)) return std::nullopt;
  return values_[property];
}

// The pointer leads into students_, so use it before students are added or removed.
Json* KLTMemberEntity::findStudent(const std::string& oid) {
  for (auto& student : students_) {
    if (hasOid(student, oid)) return &student;
  }
  return nullptr;
}

// Teachers are appended to their own list. Another member comes as a student dictionary whose
// "oid" decides what happens: if student "3" is known, {oid "3", parents [P]} appends P to that
// student, while {oid "4", parents [P]} adds a new student.
void KLTMemberEntity::addUser(const Json& member) {
  if (!member.is_object()) return;
  if (MemberKeys::userType(member) == KLTUserTypeTeacher) {
    teachers_.push_back(member);
    isChanged.set(true);
    return;
  }
  const auto oid = foundation::json::identityValue(member, "oid");
  if (Json* student = oid ? findStudent(*oid) : nullptr) {
    // A new parent of a known student: only the dictionary's first parent is used. Without any parent there is
    // nothing to add (an empty parent would show as a blank row and count as a member).
    std::optional<Json> parent;
    const Json& parents = foundation::json::listAt(member, "parents").value();
    // A filled "parents" list goes before a single "parent", which is looked at when the first
    // list entry is absent or not an object.
    if (!parents.empty() && parents[0].is_object()) {
      parent = parents[0];
    } else if (const auto single = foundation::json::objectAt(member, "parent"); single.ok()) {
      parent = single.value();
    }
    // Leaves before isChanged is set, because nothing was added.
    if (!parent) return;
    // A student without a usable list gets an empty one first, so that the parent can be appended.
    if (!foundation::json::listAt(*student, "parents").ok()) (*student)["parents"] = Json::array();
    (*student)["parents"].push_back(normalisedParent(*parent));
  } else {
    Json copy = member;
    KeyExtesion::replaceKeyName(copy, "student_id", "oid");
    normaliseParents(copy, true);
    students_.push_back(std::move(copy));
  }
  isChanged.set(true);
}

// With a student id, that student's list is returned even if the parent is not in it; the caller's
// own scan finds that out. Without one, the first student who has the parent wins, so for siblings
// "3" and "4" sharing a parent the list of "3" comes back. The pointer leads into the stored data.
Json* KLTMemberEntity::parentsListFor(const std::string& parentId, const std::optional<std::string>& studentId) {
  if (studentId) {
    Json* student = findStudent(*studentId);
    if (student && foundation::json::listAt(*student, "parents").ok()) return &(*student)["parents"];
    return nullptr;
  }
  for (auto& student : students_) {
    if (!foundation::json::listAt(student, "parents").ok()) continue;
    for (const auto& parent : student["parents"]) {
      if (hasOid(parent, parentId)) return &student["parents"];
    }
  }
  return nullptr;
}

// Reuses the non-const search, which changes nothing, and returns a copy. No match gives an empty
// array.
Json KLTMemberEntity::parentsWithOid(const std::string& parentId, const std::optional<std::string>& studentId) const {
  const Json* list = const_cast<KLTMemberEntity*>(this)->parentsListFor(parentId, studentId);
  return list ? *list : Json::array();
}

// Picks the list a member lives in by its type; types other than pupil and teacher are looked for
// among the parents. studentId is filled when extParams describes a pupil, which also tells
// removeUser whose parent is being removed.
Json* KLTMemberEntity::listFor(const Json& member, const std::optional<Json>& extParams,
                               std::optional<std::string>* studentId) {
  const auto type = MemberKeys::userType(member);
  if (type == KLTUserTypePupil) return &students_;
  if (type == KLTUserTypeTeacher) return &teachers_;
  if (extParams && extParams->is_object() && MemberKeys::userType(*extParams) == KLTUserTypePupil) {
    *studentId = foundation::json::identityValue(*extParams, "oid");
  }
  return parentsListFor(foundation::json::identityValue(member, "oid").value_or(""), *studentId);
}

// A non-null result guarantees that *oid is set, and removeUser and updateUser rely on that when
// they use it without a test.
Json* KLTMemberEntity::locate(const Json& member, const std::optional<Json>& extParams, std::optional<std::string>* oid,
                              std::optional<std::string>* studentId) {
  if (!member.is_object()) return nullptr;
  *oid = foundation::json::identityValue(member, "oid");
  return *oid ? listFor(member, extParams, studentId) : nullptr;
}

void KLTMemberEntity::removeUser(const Json& member, const std::optional<Json>& extParams) {
  std::optional<std::string> oid, studentId;
  Json* list = locate(member, extParams, &oid, &studentId);
  if (!list) return;
  for (std::size_t i = 0; i < list->size(); ++i) {
    if (!hasOid((*list)[i], *oid)) continue;
    list->erase(i);
    // A student whose last parent goes is removed too, if the caller named the student. With
    // student "3" and one parent, removing the parent erases "3"; with two parents, or without
    // extParams, the student stays.
    if (MemberKeys::userType(member) == KLTUserTypeParent && studentId && list->empty()) {
      for (std::size_t s = 0; s < students_.size(); ++s) {
        if (hasOid(students_[s], *studentId)) {
          // Erasing the student also ends the parent list that the list pointer refers to, so it
          // must not be used after this.
          students_.erase(s);
          break;
        }
      }
    }
    isChanged.set(true);
    // Returns after the first match: the erase has shifted the entries, and going on would skip
    // one.
    return;
  }
}

// Replaces the whole entry at its old position rather than merging. Keys not in the new dictionary
// are lost, for example a student's "parents", and nothing is normalised, so the caller passes a
// complete member with "oid" and "user_type". Without a match nothing changes and isChanged stays
// as it was.
void KLTMemberEntity::updateUser(const Json& member, const std::optional<Json>& extParams) {
  std::optional<std::string> oid, studentId;
  Json* list = locate(member, extParams, &oid, &studentId);
  if (!list) return;
  for (auto& entry : *list) {
    if (hasOid(entry, *oid)) {
      entry = member;
      isChanged.set(true);
      return;
    }
  }
}

std::optional<Json> KLTMemberEntity::oldStudent(const std::string& oid) const { return firstWithOid(students_, oid); }

std::optional<Json> KLTMemberEntity::oldTeacherData(const std::string& oid) const {
  return firstWithOid(teachers_, oid);
}

// Students go first, so an id found in both lists gives the student. Parents are not searched.
std::optional<Json> KLTMemberEntity::oldUserData(const std::string& oid) const {
  if (auto student = oldStudent(oid)) return student;
  return oldTeacherData(oid);
}

// Counts distinct phone numbers, so a parent listed under two children counts once. Parents with
// phones "1", "1", "2" and "" give 2, because an empty phone is left out.
std::size_t KLTMemberEntity::parentsCount() const {
  std::set<std::string> phones;
  for (const auto& student : students_) {
    for (const auto& parent : foundation::json::listAt(student, "parents").value()) {
      if (auto phone = MemberKeys::validText(parent, "phone")) phones.insert(*phone);
    }
  }
  return phones.size();
}

// Edits the dictionary in place. It does not set the student's own "user_type"; studentPhoneBook
// does that before calling it.
void KLTMemberEntity::formatStudentUser(Json& student) {
  KeyExtesion::replaceKeyName(student, "student_id", "oid");
  fixParentKeys(student);
}

// The id is taken from "parent_id" here, not from "user_id" as for parents nested in a student,
// and the type is left alone.
void KLTMemberEntity::formatParentsUser(Json& parent) { KeyExtesion::replaceKeyName(parent, "parent_id", "oid"); }

// The fallback is off, so a student with just a single "parent" stays as it is.
void KLTMemberEntity::fixParentKeys(Json& student) { normaliseParents(student, false); }

// An absent member is posted as null under its key. This overload leaves out the
// kMemberEntityUpdateExt key, while the one below includes it even when ext is absent.
void KLTMemberEntity::postMemberUpdateNotification(const std::optional<Json>& member, std::uint64_t type) {
  Json info = {{kMemberEntityUpdateData, member.value_or(Json())}, {kMemberEntityUpdateType, type}};
  foundation::NotificationCenter::defaultCenter().post(MemberUpdateNotification, {}, std::move(info));
}

void KLTMemberEntity::postMemberUpdateNotification(const std::optional<Json>& member, std::uint64_t type,
                                                   const std::optional<Json>& ext) {
  Json info = {{kMemberEntityUpdateData, member.value_or(Json())},
               {kMemberEntityUpdateType, type},
               {kMemberEntityUpdateExt, ext.value_or(Json())}};
  foundation::NotificationCenter::defaultCenter().post(MemberUpdateNotification, {}, std::move(info));
}

// ---- KLTMember ----------------------------------------------------------------------------------------------------

void KLTMember::injectDependencies(di::Container& container) {
  di::Injectable::injectDependencies(container);
  // The requests below use this pointer without a test, so injection must have run before them.
  phoneBookService = container.get<KLTPhoneBookService>();
}

rx::Signal<std::shared_ptr<KLTMemberEntity>> KLTMember::loadClassMemberSignal(
    const std::optional<std::string>& classId) {
  // The signal keeps its own copy of the service pointer, so it does not depend on this object
  // still being there when it is subscribed to.
  auto service = phoneBookService;
  return rx::Signal<std::shared_ptr<KLTMemberEntity>>::create(
      [service, classId](const rx::Subscriber<std::shared_ptr<KLTMemberEntity>>& out) -> rx::Disposable {
        service->getPhoneBook(classId, std::nullopt, std::nullopt)
            .subscribe(
                [out](const Json& reply) {
                  // A reply of the wrong shape ends the signal with an error, so subscribers
                  // receive no half-filled entity.
                  if (!KLTMemberEntity::isPhoneBook(reply)) return out.sendError(KPAddition::badReplyError());
                  auto entity = std::make_shared<KLTMemberEntity>();
                  entity->setValuesForKeysWithDictionary(reply);
                  out.sendNext(entity);
                  out.sendCompleted();
                },
                [out](const foundation::Error& error) { out.sendError(error); });
        return {};
      });
}

rx::Signal<Json> KLTMember::addUserToClass(const std::optional<std::string>& classId,
                                           const std::optional<std::string>& createType,
                                           const std::optional<std::string>& name, const Json& phones,
                                           const std::optional<std::string>& identityName, bool isMustJoin) {
  // The order differs from this method's own: name is third here but last for the service.
  return phoneBookService->addPhoneBookUser(classId, createType, phones, identityName, isMustJoin, name);
}

rx::Signal<Json> KLTMember::removeUser(const std::optional<std::string>& classId,
                                       const std::optional<std::string>& teacherId,
                                       const std::optional<std::string>& studentId,
                                       const std::optional<std::string>& parentId) {
  // The service takes the student before the teacher, the reverse of this method. Both are
  // optional strings, so the compiler would not notice a swap.
  return phoneBookService->removeMemberPhoneBook(classId, studentId, teacherId, parentId);
}

// Calls done on the main thread after either a reply or an error. KLTMemberDetailController relies
// on both, because it clears its flag for a running removal there. done may be empty.
void KLTMember::removeUserShowingProgress(const std::optional<std::string>& classId,
                                          const std::optional<std::string>& teacherId,
                                          const std::optional<std::string>& studentId,
                                          const std::optional<std::string>& parentId,
                                          std::function<void(bool removed)> done) {
  auto prompt = KPPromptUtil::prompt();
  prompt->startProgress(std::string());
  removeUser(classId, teacherId, studentId, parentId)
      .deliverOnMain()
      .take(1)
      .subscribe(
          [prompt, done](const Json&) {
            prompt->stopProgress();
            if (done) done(true);
          },
          [prompt, done](const foundation::Error& error) {
            // The message is shown here, so the caller has just the false result to handle.
            prompt->showToast(KPAddition::errorMessage(error).value_or(""));
            if (done) done(false);
          });
}

rx::Signal<Json> KLTMember::updatePhone_book(const std::optional<std::string>& classId,
                                             const std::optional<std::string>& teacherInfoId,
                                             const std::optional<std::string>& teacherInfoNickName,
                                             const std::optional<std::string>& studentInfoId,
                                             const std::optional<std::string>& studentInfoName,
                                             const std::optional<std::string>& studentInfoParentId,
                                             const std::optional<std::string>& studentInfoIdentifyName) {
  // The arguments are seven optional strings in a row, passed in the same order; a mixed-up pair
  // would compile, so check the order when changing either side.
  return phoneBookService->updatePhone_book(classId, teacherInfoId, teacherInfoNickName, studentInfoId, studentInfoName,
                                            studentInfoParentId, studentInfoIdentifyName);
}

rx::Signal<Json> KLTMember::import_phone_book(const std::optional<std::string>& classId,
                                              const std::optional<std::string>& userId,
                                              const std::optional<std::string>& studentId,
                                              const std::optional<std::string>& phone,
                                              const std::optional<std::string>& identityName) {
  // Passes the service's signal on as it is: no progress indicator, no notification and no change
  // to a loaded KLTMemberEntity.
  return phoneBookService->import_phone_book(classId, userId, studentId, phone, identityName);
}
