#pragma once
// The signed-in user's classes, held in memory from the server's last class-list reply: a teacher's classes, and
// a parent's children each with their classes. Nothing is stored on the device.
//
// The lists are replaced whole at every change (a changed copy is installed), so readers on other threads see
// either the old or the new list, never one being changed. The entries guard their own values.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "frame/KLTUserType.h"
#include "platform/di/Container.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/KeyValueCoding.h"
#include "platform/rx/Property.h"
#include "platform/rx/Signal.h"
#include "platform/rx/Subject.h"
#include "store/KLTReadEntity.h"

namespace dispatch {
class Queue;
}  // namespace dispatch

class KLTClassEntity;
class KLTStudentEntity;

// The per-key change signals of an in-memory record, shaped like KPManagedObject::signalForKey: each write of a
// key announces its new value (std::nullopt when cleared).
class KLTKeyChanges {
 public:
  KLTKeyChanges() = default;
  KLTKeyChanges(const KLTKeyChanges&) = delete;
  KLTKeyChanges& operator=(const KLTKeyChanges&) = delete;
  ~KLTKeyChanges() { changes_.sendCompleted(); }

  void announce(const std::string& key, const std::optional<foundation::Json>& value) const {
    changes_.sendNext({key, value});
  }
  // The new values of one key, delivered on the main thread; nothing at subscription. Ends when the record goes.
  rx::Signal<std::optional<foundation::Json>> signalForKey(const std::string& key) const;

 private:
  rx::Subject<std::pair<std::string, std::optional<foundation::Json>>> changes_;
};
using KLTClassEntityPtr = std::shared_ptr<KLTClassEntity>;
using KLTStudentEntityPtr = std::shared_ptr<KLTStudentEntity>;

// A class, with the server's field names as property names:
// "oid", "school_id", "school_name", "clazz_name", "create_name" (texts), "clazz_number", "clazz_user_count",
// "clazz_student_count", "parent_count", "join_status" (numbers), "is_create" (boolean), "create_time" and
// "created_at" (both from "created_at", 64-bit milliseconds), "user" (dictionary), "teachers" and "parents"
// (member dictionaries with the teacher's or the parent's "user_type" added).
//
// A class row shows a few of these; the member lists are most of a record (a parent entry for every child). So a
// record makes only the values other than the member lists when first read, and makes its member lists only when
// they are written (a reload of the class, a member removed); until then a read of a list takes it from the
// dictionary for that read. A compact record (compact()) keeps its dictionary deflated as well.
class KLTClassEntity : public foundation::KeyValueCoding {
 public:
  // A new entity: empty member lists, then the dictionary's values, then jsonData = the dictionary. Nobody can
  // follow an entity being made, so its values are set without announcing them.
  static KLTClassEntityPtr entityWithDictionary(const foundation::Json& dictionary);
  static KLTClassEntityPtr entityWithDictionary(foundation::Json&& dictionary);

  // Empties the member lists, then sets every key (null values as nothing).
  void setValuesForKeysWithDictionary(const foundation::Json& dictionary);
  // "teachers" / "parents" append members; "created_at" sets both times; other keys set their property; keys
  // without a property are ignored.
  void setValueForKey(const std::string& key, const foundation::Json& value) override;
  std::optional<foundation::Json> valueForKey(const std::string& key) const override;
  // Every key written through setValueForKey ("created_at" also announces "create_time"; emptied member lists
  // are announced too). Main thread delivery, nothing at subscription.
  rx::Signal<std::optional<foundation::Json>> signalForKey(const std::string& key) const {
    return changes_.signalForKey(key);
  }

  std::optional<std::string> oid() const { return text("oid"); }
  std::optional<std::string> clazz_name() const { return text("clazz_name"); }
  std::optional<std::string> school_id() const { return text("school_id"); }
  std::optional<std::string> school_name() const { return text("school_name"); }
  std::optional<std::string> create_name() const { return text("create_name"); }
  std::optional<foundation::Json> clazz_number() const { return valueForKey("clazz_number"); }
  std::optional<foundation::Json> clazz_user_count() const { return valueForKey("clazz_user_count"); }
  std::optional<foundation::Json> clazz_student_count() const { return valueForKey("clazz_student_count"); }
  std::optional<foundation::Json> parent_count() const { return valueForKey("parent_count"); }
  std::optional<foundation::Json> join_status() const { return valueForKey("join_status"); }
  void setJoin_status(const foundation::Json& status) { setValueForKey("join_status", status); }
  std::optional<foundation::Json> user() const { return valueForKey("user"); }
  std::optional<std::int64_t> create_time() const;
  std::optional<std::int64_t> created_at() const;
  bool is_create() const;
  foundation::Json teachers() const;
  foundation::Json parents() const;
  foundation::Json jsonData() const;

  std::shared_ptr<KLTStudentEntity> studentEntity() const;
  void setStudentEntity(const std::shared_ptr<KLTStudentEntity>& student);
  KLTReadEntityPtr readEntity() const;
  void setReadEntity(KLTReadEntityPtr readEntity);

  // Removes the first teacher, else the first parent, whose "oid" equals the member's "oid".
  void removeMember(const foundation::Json& member);
  // A parent entry's "student_id" equals the id.
  bool hasStudent(const std::optional<std::string>& studentId) const;
  // Has no effect.
  void addMember(const foundation::Json& member) { (void)member; }
  // Makes the record compact (any thread): the values other than the member lists are made now, so that no later
  // read waits for them, and the dictionary, kept as the entry's text or as an object with member lists, is kept
  // deflated from now on. Every read answers as before; a read of a member list or of the dictionary inflates it
  // for that read.
  void compact() const;
  // The dictionary is kept deflated.
  bool isCompact() const;

 private:
  std::optional<std::string> text(const std::string& key) const;
  // Writes the key as setValueForKey does, with the lock held; the keys whose values it wrote.
  std::vector<const char*> putLocked(const std::string& key, const foundation::Json& value);
  // Writes the key into `values` as setValueForKey does; the keys whose values it wrote.
  static std::vector<const char*> putInto(foundation::Json& values, const std::string& key,
                                          const foundation::Json& value);
  // False when there was nothing to append.
  static bool appendMembersInto(foundation::Json& values, const char* list, const foundation::Json& members,
                                KLTUserType userType);
  // Makes values_ from the dictionary the first time, with the lock held: every key but the member lists.
  void makeValuesLocked() const;
  // Makes the member lists of values_ the first time, with the lock held: empty lists, then the dictionary's.
  void makeMembersLocked() const;
  // A member list ("teachers", "parents") as values_ has it or would have it once made, with the lock held.
  foundation::Json membersLocked(const char* list) const;
  // Calls `read` with the dictionary, with the lock held: jsonData_ itself, or, when it is kept as an entry's text
  // (foundation::json::isDeferredObject) or deflated, the dictionary parsed for this call (without the member lists
  // unless `withMembers`).
  template <class Read>
  auto readDictionaryLocked(bool withMembers, Read read) const;

  mutable std::mutex mutex_;
  mutable foundation::Json values_ = foundation::Json::object();
  mutable bool valuesMade_ = false;
  mutable bool membersMade_ = false;
  mutable foundation::Json jsonData_;
  // The dictionary's text deflated, and the text's length, once the record is compact (jsonData_ is then null).
  mutable foundation::Bytes packed_;
  mutable std::size_t packedLength_ = 0;
  mutable bool compact_ = false;
  std::weak_ptr<KLTStudentEntity> studentEntity_;
  KLTReadEntityPtr readEntity_;
  KLTKeyChanges changes_;
};

// A parent's child: "oid", "name", "identity_name" and the classes it belongs to ("clazzs").
class KLTStudentEntity : public std::enable_shared_from_this<KLTStudentEntity> {
 public:
  static KLTStudentEntityPtr entityWithDictionary(const foundation::Json& dictionary);
  static KLTStudentEntityPtr entityWithDictionary(foundation::Json&& dictionary);

  std::optional<std::string> oid() const;
  std::optional<std::string> name() const;
  std::optional<std::string> identity_name() const;
  // Each set announces the key ("name", "identity_name") to signalForKey.
  void setName(const std::optional<std::string>& name);
  void setIdentity_name(const std::optional<std::string>& identityName);
  rx::Signal<std::optional<foundation::Json>> signalForKey(const std::string& key) const {
    return changes_.signalForKey(key);
  }
  std::vector<KLTClassEntityPtr> clazzs() const;
  void setClazzs(std::vector<KLTClassEntityPtr> clazzs);
  // One of the child's classes has the id.
  bool hasJoinClass(const std::optional<std::string>& clazzId) const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> oid_, name_, identity_name_;
  std::vector<KLTClassEntityPtr> clazzs_;
  KLTKeyChanges changes_;
};

class KLTClass : public di::Injectable, public std::enable_shared_from_this<KLTClass> {
 public:
  // Nothing (nullptr) before the first refresh.
  using ClassList = std::shared_ptr<const std::vector<KLTClassEntityPtr>>;
  using StudentList = std::shared_ptr<const std::vector<KLTStudentEntityPtr>>;

  ClassList teacherClasses() const { return teacherClasses_.get(); }
  StudentList parentClasses() const { return parentClasses_.get(); }

  // A new list from the reply's "clazzs" / "students" (an empty list when missing or empty).
  void refreshTeacherClasses(const std::optional<foundation::Json>& reply);
  // The same, with the entries built on a background queue from the reply (taken whole, so that nothing is copied
  // on the caller's thread), and the new list installed and announced from the main queue. A change of the list
  // made meanwhile (sign-out, a class or child added or removed, a later refresh) is newer and wins: the list
  // built here is then dropped. Main thread.
  void refreshTeacherClassesInBackground(foundation::Json reply);
  void refreshParentClassesInBackground(foundation::Json reply);
  // Installs records already made (a list whose entries were read as its reply arrived) as the teacher's list, and
  // makes them compact after it, as refreshTeacherClassesInBackground does. Main thread.
  void installTeacherClasses(std::vector<KLTClassEntityPtr> records);
  void backgroundRefreshTeacherClasses(const std::optional<foundation::Json>& reply) { refreshTeacherClasses(reply); }
  void renewTeacherClasses(const std::optional<foundation::Json>& reply) { refreshTeacherClasses(reply); }
  void refreshParentClasses(const std::optional<foundation::Json>& reply);
  void backgroundRefreshParentClasses(const std::optional<foundation::Json>& reply) { refreshParentClasses(reply); }
  void renewParentClasses(const std::optional<foundation::Json>& reply) { refreshParentClasses(reply); }

  // The teacher's class ids in order; nothing when there are no classes.
  std::optional<std::vector<std::string>> allTeacherClassIds() const;
  // The distinct class ids of all children; nothing when there are no children.
  std::optional<std::vector<std::string>> allParentClassIds() const;

  void addStudent(const std::optional<foundation::Json>& student);
  void removeStudent(const KLTStudentEntityPtr& student);
  // Puts a child object back at `index` (clamped to the list) as an observable insertion; nothing when it is in
  // the list already.
  void insertStudent(const KLTStudentEntityPtr& student, std::size_t index);
  // With a child: the class joins the child's classes; without one: the teacher's classes.
  void addClass(const std::optional<foundation::Json>& clazz, const KLTStudentEntityPtr& student);
  void removeClass(const KLTClassEntityPtr& clazz);
  // Removes the first class with the id from the signed-in user's list (parent: over the children in order;
  // teacher: the teacher's classes); nothing for other roles.
  void removeClassById(const std::optional<std::string>& clazzId);

  // The new list at each change, on the main thread; nothing at subscription.
  rx::Signal<ClassList> didChangeTeacherClasses() const { return teacherClasses_.changes().deliverOnMain(); }
  rx::Signal<StudentList> didChangeParentClasses() const { return parentClasses_.changes().deliverOnMain(); }

 private:
  // Installs a copy of the children list so that the change is announced.
  void announceParentClasses();
  // Every change of a list goes through these: each counts as a new generation of the lists, and the list it
  // replaces is let go of off the main thread (a long list takes milliseconds to free).
  void setTeacherClasses(ClassList list);
  void setParentClasses(StudentList list);
  // Builds a list from the reply on a background queue and installs it from the main queue while no change of the
  // lists came meanwhile.
  template <class List, class Build, class Install>
  void refreshInBackground(foundation::Json reply, Build build, Install install);
  // Makes the class records of a list being installed compact, in order, on entriesQueue_.
  void compactInBackground(std::vector<KLTClassEntityPtr> records);

  rx::Property<ClassList> teacherClasses_{nullptr};
  rx::Property<StudentList> parentClasses_{nullptr};
  // Counts the changes of the lists and the background refreshes started; a background refresh installs its list
  // only while the count is still the one it took.
  std::atomic<std::uint64_t> generation_{0};
  // Makes the class records of an installed list compact.
  std::shared_ptr<dispatch::Queue> entriesQueue_;
};
