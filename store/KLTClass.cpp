#include "store/KLTClass.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/JsonUtil.h"
#include "store/KLTSignedInUser.h"
#include "store/KLTUserEntity.h"

using foundation::Json;

namespace {

const std::set<std::string>& classProperties() {
  static const std::set<std::string> names{"oid",
                                           "school_id",
                                           "school_name",
                                           "clazz_name",
                                           "clazz_number",
                                           "clazz_user_count",
                                           "clazz_student_count",
                                           "parent_count",
                                           "create_name",
                                           "is_create",
                                           "create_time",
                                           "created_at",
                                           "user",
                                           "teachers",
                                           "parents",
                                           "join_status"};
  return names;
}

bool isUsable(const std::optional<Json>& dictionary) {
  return dictionary && dictionary->is_object() && !dictionary->empty();
}

}  // namespace

// ---- KLTClassEntity

KLTClassEntityPtr KLTClassEntity::entityWithDictionary(const Json& dictionary) {
  return entityWithDictionary(Json(dictionary));
}

KLTClassEntityPtr KLTClassEntity::entityWithDictionary(Json&& dictionary) {
  auto entity = std::make_shared<KLTClassEntity>();
  // The values are made from the dictionary when first needed (makeValuesLocked): a list of thousands of classes
  // is made by moving each dictionary in, with no copy of its values. A dictionary that came as an entry's text is
  // parsed then too (dictionaryLocked).
  entity->jsonData_ = std::move(dictionary);
  return entity;
}

namespace {
// The properties read from the dictionary as they stand (non-null); the others are made from it.
bool isPlainProperty(const std::string& key) {
  return key != "teachers" && key != "parents" && key != "created_at" && key != "create_time" &&
         classProperties().count(key) > 0;
}
}  // namespace

const Json& KLTClassEntity::dictionaryLocked() const {
  if (foundation::json::isDeferredObject(jsonData_)) jsonData_ = foundation::json::parseDeferred(std::move(jsonData_));
  return jsonData_;
}

void KLTClassEntity::makeValuesLocked() const {
  if (valuesMade_) return;
  valuesMade_ = true;
  values_["teachers"] = Json::array();
  values_["parents"] = Json::array();
  const Json& dictionary = dictionaryLocked();
  if (dictionary.is_object()) {
    for (const auto& [key, value] : dictionary.items()) putInto(values_, key, value);
  }
}

rx::Signal<std::optional<Json>> KLTKeyChanges::signalForKey(const std::string& key) const {
  return changes_.signal()
      .filter([key](const std::pair<std::string, std::optional<Json>>& change) { return change.first == key; })
      .map([](const std::pair<std::string, std::optional<Json>>& change) { return change.second; })
      .deliverOnMain();
}

void KLTClassEntity::setValuesForKeysWithDictionary(const Json& dictionary) {
  std::vector<const char*> emptied;
  {
    std::lock_guard lock(mutex_);
    makeValuesLocked();
    for (const char* list : {"teachers", "parents"}) {
      auto it = values_.find(list);
      if (it != values_.end() && it->is_array() && !it->empty()) emptied.push_back(list);
      values_[list] = Json::array();
    }
  }
  for (const char* list : emptied) changes_.announce(list, Json::array());
  if (!dictionary.is_object()) return;
  for (const auto& [key, value] : dictionary.items()) setValueForKey(key, value);
}

bool KLTClassEntity::appendMembersInto(Json& values, const char* list, const Json& members, std::int64_t userType) {
  if (!members.is_array() || members.empty()) return false;
  Json& target = values[list];
  if (!target.is_array()) target = Json::array();
  for (const auto& member : members) {
    if (!member.is_object()) continue;
    Json copy = member;
    copy["user_type"] = userType;
    target.push_back(std::move(copy));
  }
  return true;
}

std::vector<const char*> KLTClassEntity::putLocked(const std::string& key, const Json& value) {
  makeValuesLocked();
  return putInto(values_, key, value);
}

std::vector<const char*> KLTClassEntity::putInto(Json& values, const std::string& key, const Json& value) {
  if (key == "teachers" || key == "parents") {
    const bool teachers = key == "teachers";
    if (!appendMembersInto(values, teachers ? "teachers" : "parents", value,
                             teachers ? KLTUserTypeTeacher : KLTUserTypeParent))
      return {};
    return {teachers ? "teachers" : "parents"};
  }
  const auto property = classProperties().find(key);
  if (property == classProperties().end()) return {};
  if (key == "created_at") {
    auto ms = value.is_null() ? std::nullopt : foundation::json::int64Value(value);
    for (const char* name : {"create_time", "created_at"}) {
      if (ms) {
        values[name] = *ms;
      } else {
        values.erase(name);
      }
    }
    return {"create_time", "created_at"};
  }
  if (value.is_null()) {
    values.erase(key);
  } else {
    values[key] = value;
  }
  return {property->c_str()};
}

void KLTClassEntity::setValueForKey(const std::string& key, const Json& value) {
  std::vector<const char*> changed;
  {
    std::lock_guard lock(mutex_);
    changed = putLocked(key, value);
  }
  // Announced outside the lock: an observer may read the entity at once.
  for (const char* name : changed) changes_.announce(name, valueForKey(name));
}

std::optional<Json> KLTClassEntity::valueForKey(const std::string& key) const {
  std::lock_guard lock(mutex_);
  if (key == "jsonData") return dictionaryLocked();
  if (!valuesMade_ && isPlainProperty(key)) {
    // What putInto would have written for the key: the dictionary's value, a null as nothing.
    const Json& dictionary = dictionaryLocked();
    if (!dictionary.is_object()) return std::nullopt;
    auto it = dictionary.find(key);
    if (it == dictionary.end() || it->is_null()) return std::nullopt;
    return *it;
  }
  makeValuesLocked();
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return *it;
}

std::optional<std::string> KLTClassEntity::text(const std::string& key) const {
  auto v = valueForKey(key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<std::int64_t> KLTClassEntity::create_time() const {
  auto v = valueForKey("create_time");
  return v ? foundation::json::int64Value(*v) : std::nullopt;
}

std::optional<std::int64_t> KLTClassEntity::created_at() const {
  auto v = valueForKey("created_at");
  return v ? foundation::json::int64Value(*v) : std::nullopt;
}

bool KLTClassEntity::is_create() const {
  auto v = valueForKey("is_create");
  return v && foundation::json::boolValue(*v).value_or(false);
}

Json KLTClassEntity::teachers() const { return valueForKey("teachers").value_or(Json::array()); }
Json KLTClassEntity::parents() const { return valueForKey("parents").value_or(Json::array()); }

void KLTClassEntity::parseDictionary() const {
  std::lock_guard lock(mutex_);
  dictionaryLocked();
}

Json KLTClassEntity::jsonData() const {
  std::lock_guard lock(mutex_);
  return dictionaryLocked();
}

std::shared_ptr<KLTStudentEntity> KLTClassEntity::studentEntity() const {
  std::lock_guard lock(mutex_);
  return studentEntity_.lock();
}

void KLTClassEntity::setStudentEntity(const std::shared_ptr<KLTStudentEntity>& student) {
  std::lock_guard lock(mutex_);
  studentEntity_ = student;
}

KLTReadEntityPtr KLTClassEntity::readEntity() const {
  std::lock_guard lock(mutex_);
  return readEntity_;
}

void KLTClassEntity::setReadEntity(KLTReadEntityPtr readEntity) {
  std::lock_guard lock(mutex_);
  readEntity_ = std::move(readEntity);
}

void KLTClassEntity::removeMember(const Json& member) {
  auto oid = foundation::json::nonNullValue(member, "oid");
  if (!oid) return;
  std::lock_guard lock(mutex_);
  makeValuesLocked();
  for (const char* list : {"teachers", "parents"}) {
    Json& members = values_[list];
    if (!members.is_array()) continue;
    for (auto it = members.begin(); it != members.end(); ++it) {
      if (it->is_object() && it->contains("oid") && (*it)["oid"] == *oid) {
        members.erase(it);
        return;
      }
    }
  }
}

bool KLTClassEntity::hasStudent(const std::optional<std::string>& studentId) const {
  if (!studentId || studentId->empty()) return false;
  const Json members = parents();
  return std::any_of(members.begin(), members.end(), [&](const Json& parent) {
    return parent.is_object() && parent.contains("student_id") && parent["student_id"] == *studentId;
  });
}

// ---- KLTStudentEntity

KLTStudentEntityPtr KLTStudentEntity::entityWithDictionary(const Json& dictionary) {
  return entityWithDictionary(Json(dictionary));
}

KLTStudentEntityPtr KLTStudentEntity::entityWithDictionary(Json&& dictionary) {
  auto student = std::make_shared<KLTStudentEntity>();
  if (!dictionary.is_object()) return student;
  auto textOf = [&](const char* key) -> std::optional<std::string> {
    auto v = foundation::json::nonNullValue(dictionary, key);
    return v && v->is_string() ? std::optional<std::string>(v->get<std::string>()) : std::nullopt;
  };
  student->oid_ = textOf("oid");
  student->name_ = textOf("name");
  student->identity_name_ = textOf("identity_name");
  auto classes = dictionary.find("clazzs");
  if (classes != dictionary.end() && classes->is_array()) {
    for (auto& clazz : *classes) {
      if (!clazz.is_object()) continue;
      auto entity = KLTClassEntity::entityWithDictionary(std::move(clazz));
      entity->setStudentEntity(student);
      student->clazzs_.push_back(std::move(entity));
    }
  }
  return student;
}

std::optional<std::string> KLTStudentEntity::oid() const {
  std::lock_guard lock(mutex_);
  return oid_;
}

std::optional<std::string> KLTStudentEntity::name() const {
  std::lock_guard lock(mutex_);
  return name_;
}

std::optional<std::string> KLTStudentEntity::identity_name() const {
  std::lock_guard lock(mutex_);
  return identity_name_;
}

void KLTStudentEntity::setName(const std::optional<std::string>& name) {
  {
    std::lock_guard lock(mutex_);
    name_ = name;
  }
  changes_.announce("name", name ? std::optional<Json>(Json(*name)) : std::nullopt);
}

void KLTStudentEntity::setIdentity_name(const std::optional<std::string>& identityName) {
  {
    std::lock_guard lock(mutex_);
    identity_name_ = identityName;
  }
  changes_.announce("identity_name", identityName ? std::optional<Json>(Json(*identityName)) : std::nullopt);
}

std::vector<KLTClassEntityPtr> KLTStudentEntity::clazzs() const {
  std::lock_guard lock(mutex_);
  return clazzs_;
}

void KLTStudentEntity::setClazzs(std::vector<KLTClassEntityPtr> clazzs) {
  std::lock_guard lock(mutex_);
  clazzs_ = std::move(clazzs);
}

bool KLTStudentEntity::hasJoinClass(const std::optional<std::string>& clazzId) const {
  if (!clazzId) return false;
  for (const auto& clazz : clazzs()) {
    if (clazz->oid() == clazzId) return true;
  }
  return false;
}

// ---- KLTClass

namespace {

// The entries of a class-list reply's `key` list (objects only, in order, an object kept as its text included), each
// made by `make` from its dictionary; a reply the caller gives up (not const) has its dictionaries moved into the
// entries instead of copied.
template <class Entry, class Reply, class Make>
std::shared_ptr<std::vector<Entry>> entriesOfReply(Reply* reply, const char* key, Make make) {
  auto list = std::make_shared<std::vector<Entry>>();
  if (!reply || !reply->is_object() || reply->empty()) return list;
  auto entries = reply->find(key);
  if (entries == reply->end() || !entries->is_array()) return list;
  list->reserve(entries->size());
  for (auto& entry : *entries) {
    if (entry.is_object() || foundation::json::isDeferredObject(entry)) list->push_back(make(entry));
  }
  return list;
}

template <class Reply>
std::shared_ptr<std::vector<KLTClassEntityPtr>> teacherListOf(Reply* reply) {
  return entriesOfReply<KLTClassEntityPtr>(
      reply, "clazzs", [](auto& clazz) { return KLTClassEntity::entityWithDictionary(std::move(clazz)); });
}

template <class Reply>
std::shared_ptr<std::vector<KLTStudentEntityPtr>> parentListOf(Reply* reply) {
  return entriesOfReply<KLTStudentEntityPtr>(
      reply, "students", [](auto& student) { return KLTStudentEntity::entityWithDictionary(std::move(student)); });
}

// Lets go of a replaced list after the main queue's next turn (the screens that showed it have let go of it by
// then), on a background queue: freeing thousands of entries is no work for the main thread.
template <class List>
void releaseOffMain(List list) {
  if (!list || list.use_count() > 1 || !dispatch::isMainThread()) return;
  dispatch::mainQueue()->async([list = std::move(list)]() mutable {
    dispatch::globalQueue(dispatch::Priority::Background)->async([list = std::move(list)] {});
  });
}

}  // namespace

void KLTClass::refreshTeacherClasses(const std::optional<Json>& reply) {
  setTeacherClasses(teacherListOf(reply ? &*reply : nullptr));
}

void KLTClass::refreshParentClasses(const std::optional<Json>& reply) {
  setParentClasses(parentListOf(reply ? &*reply : nullptr));
}

void KLTClass::setTeacherClasses(ClassList list) {
  ++generation_;
  auto replaced = teacherClasses_.get();
  teacherClasses_.set(std::move(list));
  releaseOffMain(std::move(replaced));
}

void KLTClass::setParentClasses(StudentList list) {
  ++generation_;
  auto replaced = parentClasses_.get();
  parentClasses_.set(std::move(list));
  releaseOffMain(std::move(replaced));
}

template <class List, class Build, class Install>
void KLTClass::refreshInBackground(Json reply, Build build, Install install) {
  const auto generation = ++generation_;
  std::weak_ptr<KLTClass> weak = weak_from_this();
  dispatch::globalQueue()->async([weak, generation, reply = std::move(reply), build, install]() mutable {
    List list = build(reply);
    dispatch::mainQueue()->async([weak, generation, list = std::move(list), install]() mutable {
      auto self = weak.lock();
      if (self && self->generation_ == generation) install(*self, std::move(list));
      releaseOffMain(std::move(list));
    });
  });
}

void KLTClass::refreshTeacherClassesInBackground(Json reply) {
  refreshInBackground<ClassList>(
      std::move(reply), [](Json& r) { return teacherListOf(&r); },
      [](KLTClass& self, ClassList list) {
        // The rows shown first parse their classes' entries as they show; the others are parsed after them, in
        // the background, rather than by whichever reader walks the whole list first (on the main thread, maybe).
        // They are parsed on a queue of their own: the memory of thousands of dictionaries then comes from, and
        // is freed back to, that queue's thread alone, so the next list's records, made on the shared queues, do
        // not first wait while the allocator sorts it into its free lists (a millisecond or two for 1,000 classes).
        if (!self.entriesQueue_) self.entriesQueue_ = dispatch::makeSerialQueue("store.class-entries");
        self.entriesQueue_->async([list] {
          for (const auto& clazz : *list) clazz->parseDictionary();
        });
        self.setTeacherClasses(std::move(list));
      });
}

void KLTClass::refreshParentClassesInBackground(Json reply) {
  refreshInBackground<StudentList>(
      std::move(reply), [](Json& r) { return parentListOf(&r); },
      [](KLTClass& self, StudentList list) { self.setParentClasses(std::move(list)); });
}

std::optional<std::vector<std::string>> KLTClass::allTeacherClassIds() const {
  auto classes = teacherClasses();
  if (!classes || classes->empty()) return std::nullopt;
  std::vector<std::string> ids;
  for (const auto& clazz : *classes) {
    if (auto oid = clazz->oid()) ids.push_back(*oid);
  }
  return ids;
}

std::optional<std::vector<std::string>> KLTClass::allParentClassIds() const {
  auto students = parentClasses();
  if (!students || students->empty()) return std::nullopt;
  std::vector<std::string> ids;
  // Distinct through a set: a search of the list per class grew with the square of a long list.
  std::unordered_set<std::string> seen;
  for (const auto& student : *students) {
    for (const auto& clazz : student->clazzs()) {
      auto oid = clazz->oid();
      if (oid && seen.insert(*oid).second) ids.push_back(*oid);
    }
  }
  return ids;
}

void KLTClass::addStudent(const std::optional<Json>& student) {
  if (!isUsable(student)) return;
  auto current = parentClasses();
  auto list = current ? std::make_shared<std::vector<KLTStudentEntityPtr>>(*current)
                      : std::make_shared<std::vector<KLTStudentEntityPtr>>();
  list->push_back(KLTStudentEntity::entityWithDictionary(*student));
  setParentClasses(std::move(list));
}

void KLTClass::removeStudent(const KLTStudentEntityPtr& student) {
  if (!student) return;
  auto current = parentClasses();
  if (!current) return;
  auto list = std::make_shared<std::vector<KLTStudentEntityPtr>>(*current);
  list->erase(std::remove(list->begin(), list->end(), student), list->end());
  setParentClasses(std::move(list));
}

void KLTClass::insertStudent(const KLTStudentEntityPtr& student, std::size_t index) {
  if (!student) return;
  auto current = parentClasses();
  auto list = current ? std::make_shared<std::vector<KLTStudentEntityPtr>>(*current)
                      : std::make_shared<std::vector<KLTStudentEntityPtr>>();
  if (std::find(list->begin(), list->end(), student) != list->end()) return;
  list->insert(list->begin() + static_cast<std::ptrdiff_t>(std::min(index, list->size())), student);
  setParentClasses(std::move(list));
}

void KLTClass::announceParentClasses() {
  auto current = parentClasses();
  setParentClasses(current ? std::make_shared<std::vector<KLTStudentEntityPtr>>(*current)
                             : std::make_shared<std::vector<KLTStudentEntityPtr>>());
}

void KLTClass::addClass(const std::optional<Json>& clazz, const KLTStudentEntityPtr& student) {
  if (!isUsable(clazz)) return;
  auto entity = KLTClassEntity::entityWithDictionary(*clazz);
  if (student) {
    entity->setStudentEntity(student);
    auto classes = student->clazzs();
    classes.push_back(entity);
    student->setClazzs(std::move(classes));
    announceParentClasses();
    return;
  }
  auto current = teacherClasses();
  auto list = current ? std::make_shared<std::vector<KLTClassEntityPtr>>(*current)
                      : std::make_shared<std::vector<KLTClassEntityPtr>>();
  list->push_back(std::move(entity));
  setTeacherClasses(std::move(list));
}

void KLTClass::removeClass(const KLTClassEntityPtr& clazz) {
  if (!clazz) return;
  if (auto student = clazz->studentEntity()) {
    auto classes = student->clazzs();
    classes.erase(std::remove(classes.begin(), classes.end(), clazz), classes.end());
    student->setClazzs(std::move(classes));
    announceParentClasses();
    return;
  }
  auto current = teacherClasses();
  if (!current) return;
  auto list = std::make_shared<std::vector<KLTClassEntityPtr>>(*current);
  list->erase(std::remove(list->begin(), list->end(), clazz), list->end());
  setTeacherClasses(std::move(list));
}

void KLTClass::removeClassById(const std::optional<std::string>& clazzId) {
  if (!clazzId || clazzId->empty()) return;
  const auto userType = KLTSignedInUser::currentUserType();
  if (userType == KLTUserTypeParent) {
    if (auto students = parentClasses()) {
      for (const auto& student : *students) {
        for (const auto& clazz : student->clazzs()) {
          if (clazz->oid() == clazzId) return removeClass(clazz);
        }
      }
    }
  } else if (userType == KLTUserTypeTeacher) {
    if (auto classes = teacherClasses()) {
      for (const auto& clazz : *classes) {
        if (clazz->oid() == clazzId) return removeClass(clazz);
      }
    }
  }
}
