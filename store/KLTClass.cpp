/*
 * Holds the class records and the teacher's and parents' lists built from them. A record starts as
 * the server's dictionary or its text, has its plain values made on first need, and may later be
 * deflated; its member lists are read from the record until something changes them. Entities guard
 * their state with a mutex and announce changes after releasing it. The lists are never edited in
 * place: each change copies the vector, changes the copy and publishes it. Lists built in the
 * background are installed on the main queue only if no newer change has happened since.
 */
#include "store/KLTClass.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "platform/compression/Compression.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/JsonUtil.h"
#include "store/KLTSignedInUser.h"
#include "store/KLTUserEntity.h"

using foundation::Json;

namespace {

// The keys a class keeps; putInto ignores others. The set lives as long as the program, so the
// name pointers putInto returns from it stay valid.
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
  // Makes a copy and hands it to the moving overload, leaving the caller's dictionary untouched.
  return entityWithDictionary(Json(dictionary));
}

KLTClassEntityPtr KLTClassEntity::entityWithDictionary(Json&& dictionary) {
  auto entity = std::make_shared<KLTClassEntity>();
  // The values are made from the dictionary when first needed (makeValuesLocked): a list of thousands of classes
  // is made by moving each dictionary in, with no copy of its values. A dictionary that came as an entry's text is
  // parsed then too (readDictionaryLocked).
  entity->jsonData_ = std::move(dictionary);
  return entity;
}

namespace {

bool isMemberList(const std::string& key) { return key == "teachers" || key == "parents"; }

// The text of an entry kept as its text: the bytes of its binary value.
std::string_view entryText(const Json& entry) {
  // The view points into the entry's own bytes, so it is valid only while the entry is neither
  // changed nor destroyed. An entry that is not kept as text gives an empty view.
  if (!foundation::json::isDeferredObject(entry)) return {};
  const auto& bytes = entry.get_binary();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A record's text parsed, its member lists read past without being built unless `withMembers`; an empty dictionary
// for text that does not parse (an entry's text was checked when it was kept).
Json parseRecord(std::string_view text, bool withMembers) {
  // Returning false for a key makes the parser drop the key with its value. Depth 1 is the
  // record's own keys, so a "teachers" key nested deeper is kept.
  const Json::parser_callback_t skipMembers = [](int depth, Json::parse_event_t event, Json& parsed) {
    return depth != 1 || event != Json::parse_event_t::key || !parsed.is_string() ||
           !isMemberList(parsed.get_ref<const std::string&>());
  };
  // The last argument turns exceptions off: bad text comes back as a discarded value, which the
  // next line turns into an empty dictionary.
  Json record = Json::parse(text.begin(), text.end(), withMembers ? nullptr : skipMembers, false);
  return record.is_discarded() ? Json::object() : record;
}

// Compact records are deflated fast rather than small: thousands are made in the background at each load.
constexpr int kCompactLevel = 1;

}  // namespace

template <class Read>
auto KLTClassEntity::readDictionaryLocked(bool withMembers, Read read) const {
  // The record is in one of three forms: a dictionary, an entry's text, or deflated text. The
  // caller holds mutex_. `read` gets a reference that may be to a temporary, so it must return
  // what it needs by value. A dictionary is passed as it is, member lists included, even when
  // `withMembers` is false.
  if (!compact_ && !foundation::json::isDeferredObject(jsonData_)) return read(static_cast<const Json&>(jsonData_));
  if (!compact_) return read(static_cast<const Json&>(parseRecord(entryText(jsonData_), withMembers)));
  // packedLength_ is the text's length before it was deflated. If inflating fails, the view is
  // empty and the record reads as an empty dictionary.
  const auto text = compression::inflate(packed_, compression::Format::Zlib, packedLength_);
  const std::string_view view =
      text ? std::string_view(reinterpret_cast<const char*>(text->data()), text->size()) : std::string_view();
  return read(static_cast<const Json&>(parseRecord(view, withMembers)));
}

// Runs once. After that values_ is what setters change, and filling it again from the record would
// bring old values back. The names putInto returns are dropped, since a first fill is not a change
// to announce.
void KLTClassEntity::makeValuesLocked() const {
  if (valuesMade_) return;
  valuesMade_ = true;
  readDictionaryLocked(false, [this](const Json& dictionary) {
    if (!dictionary.is_object()) return;
    for (const auto& [key, value] : dictionary.items()) {
      // Needed although member lists were not asked for, because a record held as a dictionary
      // still contains them.
      if (!isMemberList(key)) putInto(values_, key, value);
    }
  });
}

// Needed before the first change to a member list; from then on values_ holds both lists and the
// record is no longer asked for them.
void KLTClassEntity::makeMembersLocked() const {
  if (membersMade_) return;
  makeValuesLocked();
  // Both lists are read while membersMade_ is still false, so they come from the record. Raising
  // the flag earlier would make membersLocked look in values_, where they are not yet stored.
  Json teachers = membersLocked("teachers");
  Json parents = membersLocked("parents");
  values_["teachers"] = std::move(teachers);
  values_["parents"] = std::move(parents);
  membersMade_ = true;
}

Json KLTClassEntity::membersLocked(const char* list) const {
  if (membersMade_) {
    auto it = values_.find(list);
    return it != values_.end() ? *it : Json::array();
  }
  // Until the lists are made, each call reads them from the record again and keeps nothing, which
  // saves memory but costs a parse for a record held as text. They pass through putInto so that
  // each member gets its "user_type".
  Json values{{list, Json::array()}};
  readDictionaryLocked(true, [&values, list](const Json& dictionary) {
    if (!dictionary.is_object()) return;
    auto it = dictionary.find(list);
    if (it != dictionary.end()) putInto(values, list, *it);
  });
  return std::move(values[list]);
}

// The key filter runs where the change was announced; only matching changes are carried to the
// main queue.
rx::Signal<std::optional<Json>> KLTKeyChanges::signalForKey(const std::string& key) const {
  return changes_.signal()
      .filter([key](const std::pair<std::string, std::optional<Json>>& change) { return change.first == key; })
      .map([](const std::pair<std::string, std::optional<Json>>& change) { return change.second; })
      .deliverOnMain();
}

// Refreshes the entity from a newer dictionary. Keys missing from it keep their values, except the
// member lists, which are emptied in any case.
void KLTClassEntity::setValuesForKeysWithDictionary(const Json& dictionary) {
  std::vector<const char*> emptied;
  {
    std::lock_guard lock(mutex_);
    makeMembersLocked();
    // Members are appended when set, so the lists must be emptied first: an entity with 2 teachers
    // refreshed with 3 would otherwise end with 5. Only a list that held something is announced as
    // emptied.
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

// Adds to the list rather than replacing it, and marks each copied member with the user type of
// its list. Entries that are no dictionaries are skipped. An empty list or a value that is no list
// changes nothing and returns false, so nothing is announced.
bool KLTClassEntity::appendMembersInto(Json& values, const char* list, const Json& members, KLTUserType userType) {
  if (!members.is_array() || members.empty()) return false;
  Json& target = values[list];
  if (!target.is_array()) target = Json::array();
  for (const auto& member : members) {
    if (!member.is_object()) continue;
    Json copy = member;
    copy["user_type"] = userTypeToJson(userType);
    target.push_back(std::move(copy));
  }
  return true;
}

std::vector<const char*> KLTClassEntity::putLocked(const std::string& key, const Json& value) {
  // The old state must be in values_ before the new value goes in. Otherwise an append would start
  // without the record's members, or a later first fill would write the record's old value over
  // the new one.
  if (isMemberList(key)) {
    makeMembersLocked();
  } else {
    makeValuesLocked();
  }
  return putInto(values_, key, value);
}

// Applies one key to `values` and returns the names of the properties it touched, for the caller
// to announce. It works on the object passed in, so membersLocked can use it on a temporary as
// well.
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
    // One value serves two names: a created_at of 5 stores 5 under both create_time and
    // created_at, and a null or unreadable one removes both. Writing create_time itself touches
    // that name alone.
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
    // Null removes the key, so a reader gets nothing rather than a JSON null.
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
    // An ignored key returns no names, so nothing is announced. For the others the value is read
    // again after the lock is released, so observers get what the entity holds at that moment.
    changed = putLocked(key, value);
  }
  // Announced outside the lock: an observer may read the entity at once.
  for (const char* name : changed) changes_.announce(name, valueForKey(name));
}

std::optional<Json> KLTClassEntity::valueForKey(const std::string& key) const {
  std::lock_guard lock(mutex_);
  // The record as it was received, member lists included; changes made through the setters are in
  // values_ and do not show here.
  if (key == "jsonData") return readDictionaryLocked(true, [](const Json& dictionary) { return dictionary; });
  if (isMemberList(key)) return membersLocked(key.c_str());
  makeValuesLocked();
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return *it;
}

std::optional<std::string> KLTClassEntity::text(const std::string& key) const {
  auto v = valueForKey(key);
  // A value that is not text gives nothing; a number is not converted.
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

// Changes how the record is stored, not what it says, and is therefore const. Does nothing if the
// record is already deflated.
void KLTClassEntity::compact() const {
  // The text is deflated without the lock: a row reading the class's name meanwhile (the first rows of a list made
  // compact as it arrives) does not wait for it.
  std::string text;
  {
    std::lock_guard lock(mutex_);
    if (compact_) return;
    // Made before the record is packed, so that names and counts are afterwards read from values_
    // without inflating anything.
    makeValuesLocked();
    // Copied because the deflating below runs without the lock, and another queue may clear
    // jsonData_ meanwhile. Setters do not touch the record, so the copy stays accurate.
    text = entryText(jsonData_);
    if (text.empty()) {
      // A dictionary without member lists is small already.
      if (!jsonData_.is_object() || (!jsonData_.contains("teachers") && !jsonData_.contains("parents"))) return;
      text = foundation::json::toString(jsonData_);
    }
  }
  auto packed = compression::deflate({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
                                     compression::Format::Zlib, kCompactLevel);
  // If deflating fails, the record stays in the form it had.
  if (!packed) return;
  // The buffer is kept as long as the entity, so its spare capacity is given back.
  packed->shrink_to_fit();
  std::lock_guard lock(mutex_);
  if (compact_) return;  // made compact meanwhile by another queue
  // The packed bytes, their length, the flag and the clearing of jsonData_ change under one lock,
  // so a reader finds the record either whole or packed, never half changed.
  packed_ = std::move(*packed);
  packedLength_ = text.size();
  compact_ = true;
  jsonData_ = Json();
}

bool KLTClassEntity::isCompact() const {
  std::lock_guard lock(mutex_);
  return compact_;
}

Json KLTClassEntity::jsonData() const {
  std::lock_guard lock(mutex_);
  return readDictionaryLocked(true, [](const Json& dictionary) { return dictionary; });
}

std::shared_ptr<KLTStudentEntity> KLTClassEntity::studentEntity() const {
  std::lock_guard lock(mutex_);
  // Null when the class belongs to no student or the student is gone. The student owns its
  // classes, so the way back is weak; a strong pointer would keep both alive for good.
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
  // Removes at most one member, searching the teachers first. The change stays in values_ and is
  // not announced.
  std::lock_guard lock(mutex_);
  makeMembersLocked();
  for (const char* list : {"teachers", "parents"}) {
    Json& members = values_[list];
    if (!members.is_array()) continue;
    for (auto it = members.begin(); it != members.end(); ++it) {
      if (it->is_object() && it->contains("oid") && (*it)["oid"] == *oid) {
        members.erase(it);
        // Returns at once, because erasing has made the iterator invalid.
        return;
      }
    }
  }
}

bool KLTClassEntity::hasStudent(const std::optional<std::string>& studentId) const {
  if (!studentId || studentId->empty()) return false;
  // The copy is held in a variable so that both iterators belong to the same list. Reading a
  // missing key of a const dictionary is undefined, hence the `contains` test; an id stored as a
  // number does not equal a text.
  const Json members = parents();
  return std::any_of(members.begin(), members.end(), [&](const Json& parent) {
    return parent.is_object() && parent.contains("student_id") && parent["student_id"] == *studentId;
  });
}

// ---- KLTStudentEntity

KLTStudentEntityPtr KLTStudentEntity::entityWithDictionary(const Json& dictionary) {
  return entityWithDictionary(Json(dictionary));
}

// Unlike a class, a student takes its fields at once. Something other than a dictionary gives a
// student with no fields and no classes.
KLTStudentEntityPtr KLTStudentEntity::entityWithDictionary(Json&& dictionary) {
  auto student = std::make_shared<KLTStudentEntity>();
  if (!dictionary.is_object()) return student;
  auto textOf = [&](const char* key) -> std::optional<std::string> {
    return foundation::json::textValue(dictionary, key);
  };
  student->oid_ = textOf("oid");
  student->name_ = textOf("name");
  student->identity_name_ = textOf("identity_name");
  auto classes = dictionary.find("clazzs");
  if (classes != dictionary.end() && classes->is_array()) {
    for (auto& clazz : *classes) {
      if (!clazz.is_object()) continue;
      // The class's dictionary is moved out, which leaves `dictionary` partly emptied; the
      // student's own texts were read before this.
      auto entity = KLTClassEntity::entityWithDictionary(std::move(clazz));
      // removeClass relies on this link to know that the class sits in a student's list and not in
      // the teacher's.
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
  // Announced after the lock is released, so an observer can read the student straight away. A
  // missing name is announced as nothing.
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
  // Returns a copy of the vector, so callers can loop without the lock; the entities in it are
  // shared.
  std::lock_guard lock(mutex_);
  return clazzs_;
}

void KLTStudentEntity::setClazzs(std::vector<KLTClassEntityPtr> clazzs) {
  // Nothing is announced here; KLTClass publishes the parent list again after such a change.
  std::lock_guard lock(mutex_);
  clazzs_ = std::move(clazzs);
}

bool KLTStudentEntity::hasJoinClass(const std::optional<std::string>& clazzId) const {
  // Two empty optionals compare equal, so without this test a class lacking an id would match a
  // missing `clazzId`.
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
  // The result is never null: a missing reply, or one without the list, gives an empty list.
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
  // For a const reply, std::move yields a const value that binds to the copying overload; for one
  // given up it selects the moving overload. The same lambda thus serves both.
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
  // A count of 1 means this parameter is the last holder, which is why callers move their pointer
  // in. With other holders left, dropping it here frees nothing, and off the main thread the list
  // may simply be freed on the spot.
  if (!list || list.use_count() > 1 || !dispatch::isMainThread()) return;
  dispatch::mainQueue()->async([list = std::move(list)]() mutable {
    dispatch::globalQueue(dispatch::Priority::Background)->async([list = std::move(list)] {});
  });
}

}  // namespace

void KLTClass::refreshTeacherClasses(const std::optional<Json>& reply) {
  // A missing reply publishes an empty list rather than none. The reply is const, so its
  // dictionaries are copied.
  setTeacherClasses(teacherListOf(reply ? &*reply : nullptr));
}

void KLTClass::refreshParentClasses(const std::optional<Json>& reply) {
  setParentClasses(parentListOf(reply ? &*reply : nullptr));
}

void KLTClass::setTeacherClasses(ClassList list) {
  // Makes background builds still under way stale. One counter serves both lists, so a change to
  // either ends a pending build of the other as well.
  ++generation_;
  // The old list is held until the property has taken the new one and is then moved away, so that
  // releaseOffMain can see whether anyone else still uses it.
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
  // The newest request wins, whichever build finishes first. If a refresh takes number 5 and a
  // class is added while it builds, the counter becomes 6 and the finished list is dropped instead
  // of undoing the addition.
  const auto generation = ++generation_;
  std::weak_ptr<KLTClass> weak = weak_from_this();
  dispatch::globalQueue()->async([weak, generation, reply = std::move(reply), build, install]() mutable {
    // Parsing the reply into entries is done off the main thread; `reply` belongs to this block,
    // so its dictionaries can be moved out.
    List list = build(reply);
    dispatch::mainQueue()->async([weak, generation, list = std::move(list), install]() mutable {
      auto self = weak.lock();
      if (self && self->generation_ == generation) install(*self, std::move(list));
      // After an install the pointer has been moved from and is null, so this does nothing. A list
      // that came too late is still held here and is freed in the background.
      releaseOffMain(std::move(list));
    });
  });
}

void KLTClass::compactInBackground(std::vector<KLTClassEntityPtr> records) {
  // The rows shown first make their classes' values as they show; all the records are made compact after them, in
  // the background, so that the list holds what its rows show and its member lists deflated (a class's record is
  // mostly a parent entry per child: megabytes of text for 1,000 classes). They are made compact on a queue of
  // their own: the memory of thousands of records then comes from, and is freed back to, that queue's thread alone,
  // so the next list's records, made on the shared queues, do not first wait while the allocator sorts it into its
  // free lists (a millisecond or two for 1,000 classes).
  if (!entriesQueue_) entriesQueue_ = dispatch::makeSerialQueue("store.class-entries");
  // The block owns pointers to the records, so they survive even if their list is replaced before
  // the queue reaches them.
  entriesQueue_->async([records = std::move(records)] {
    for (const auto& clazz : records) clazz->compact();
  });
}

void KLTClass::refreshTeacherClassesInBackground(Json reply) {
  refreshInBackground<ClassList>(
      std::move(reply), [](Json& r) { return teacherListOf(&r); },
      [](KLTClass& self, ClassList list) {
        // Must come before the next line, which moves `list` away. Only the pointers are copied,
        // so the records made compact are the ones the published list shows.
        self.compactInBackground(*list);
        self.setTeacherClasses(std::move(list));
      });
}

// Takes records that are already built, so nothing is parsed; publishing them also makes a refresh
// still under way stale.
void KLTClass::installTeacherClasses(std::vector<KLTClassEntityPtr> records) {
  auto list = std::make_shared<const std::vector<KLTClassEntityPtr>>(std::move(records));
  compactInBackground(*list);
  setTeacherClasses(std::move(list));
}

void KLTClass::refreshParentClassesInBackground(Json reply) {
  refreshInBackground<StudentList>(
      std::move(reply), [](Json& r) { return parentListOf(&r); },
      [](KLTClass& self, StudentList list) {
        std::vector<KLTClassEntityPtr> records;
        for (const auto& child : *list) {
          // clazzs() returns a copy, so moving pointers out of it leaves the student's own list
          // whole. Two children with 2 and 1 classes give 3 records.
          for (auto& clazz : child->clazzs()) records.push_back(std::move(clazz));
        }
        self.compactInBackground(std::move(records));
        self.setParentClasses(std::move(list));
      });
}

std::optional<std::vector<std::string>> KLTClass::allTeacherClassIds() const {
  auto classes = teacherClasses();
  // Nothing means there are no classes or they have not loaded. If classes exist but none has an
  // id, the result is an empty list instead.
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
      // insert reports whether the id was new, so ids keep the order of first appearance: children
      // in classes a, b and b, c give a, b, c.
      if (oid && seen.insert(*oid).second) ids.push_back(*oid);
    }
  }
  return ids;
}

void KLTClass::addStudent(const std::optional<Json>& student) {
  if (!isUsable(student)) return;
  auto current = parentClasses();
  // The published vector may still be in use by its readers, so a copy is changed and published;
  // the students in it are shared.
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
  // Matches the very same object, not an equal id. The list is published again even if the student
  // was not in it.
  list->erase(std::remove(list->begin(), list->end(), student), list->end());
  setParentClasses(std::move(list));
}

void KLTClass::insertStudent(const KLTStudentEntityPtr& student, std::size_t index) {
  if (!student) return;
  auto current = parentClasses();
  auto list = current ? std::make_shared<std::vector<KLTStudentEntityPtr>>(*current)
                      : std::make_shared<std::vector<KLTStudentEntityPtr>>();
  if (std::find(list->begin(), list->end(), student) != list->end()) return;
  // An index past the end is cut to the length: 9 in a list of 3 appends. A student already listed
  // is not inserted twice.
  list->insert(list->begin() + static_cast<std::ptrdiff_t>(std::min(index, list->size())), student);
  setParentClasses(std::move(list));
}

// A change inside a student leaves the list itself as it was, so a new vector with the same
// students is set to let observers know. If none had loaded, an empty list is published.
void KLTClass::announceParentClasses() {
  auto current = parentClasses();
  setParentClasses(current ? std::make_shared<std::vector<KLTStudentEntityPtr>>(*current)
                             : std::make_shared<std::vector<KLTStudentEntityPtr>>());
}

void KLTClass::addClass(const std::optional<Json>& clazz, const KLTStudentEntityPtr& student) {
  if (!isUsable(clazz)) return;
  auto entity = KLTClassEntity::entityWithDictionary(*clazz);
  if (student) {
    // With a student given, the class goes into that student's list and the teacher's list is left
    // alone. The link back is set before the class becomes visible there.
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
  // The class's link back decides which list to change. If the student is gone or was never set,
  // the teacher's list is searched.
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
  // Compares pointers, so an entity from an earlier load does not match a newer one with the same
  // id.
  list->erase(std::remove(list->begin(), list->end(), clazz), list->end());
  setTeacherClasses(std::move(list));
}

void KLTClass::removeClassById(const std::optional<std::string>& clazzId) {
  if (!clazzId || clazzId->empty()) return;
  // The signed-in user's type decides which list is searched; for other types nothing happens.
  const auto userType = KLTSignedInUser::userType();
  if (userType == KLTUserTypeParent) {
    if (auto students = parentClasses()) {
      for (const auto& student : *students) {
        for (const auto& clazz : student->clazzs()) {
          // The first class with this id ends the search, and only that one is removed. `students`
          // keeps the old list alive while removeClass publishes a new one.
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
