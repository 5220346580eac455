/*
 * Holds settings as two in-memory dictionaries, stored values over registered ones, and carries
 * only the stored ones to and from a property list file. Construction loads the file once; after
 * that the typed getters go through objectForKey() and the typed setters through setObject().
 * dirty_ means that memory is ahead of the file, and it stays set until synchronize() gets a write
 * through. mutex_ guards one instance, while a separate process-wide mutex guards which instance
 * is the standard one; where both are needed, the process-wide one is taken first.
 */
#include "platform/foundation/UserDefaults.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"

namespace foundation {
namespace {

constexpr const char* kFallbackBundleId = "com.tesmar.kolumta";

struct Standard {
  std::mutex mutex;
  UserDefaults* current = nullptr;
  // Instances replaced by resetStandardForTesting stay alive: callers may still hold references to them.
  std::vector<UserDefaults*> retired;
};

Standard& standardState() {
  // Never destroyed; the values are written by the exit handler instead, while everything still works.
  static Standard* s = [] {
    auto* state = new Standard;
    // Registered inside the static's initialiser, so it happens once. By the time the handler
    // runs, standardState() is initialised and just returns the same object.
    std::atexit([] {
      Standard& st = standardState();
      std::lock_guard lock(st.mutex);
      if (st.current) st.current->synchronize();
    });
    return state;
  }();
  return *s;
}

// An empty identifier or one like "a/b" gives "com.tesmar.kolumta.plist" in the preferences
// folder.
std::string standardPath() {
  std::string id = Bundle::main().bundleIdentifier();
  // The identifier becomes a file name: refuse anything that could leave the folder.
  if (id.empty() || id.find('/') != std::string::npos || id == "." || id == "..") id = kFallbackBundleId;
  return Paths::join(Paths::preferencesDirectory(), id + ".plist");
}

}  // namespace

UserDefaults& UserDefaults::standard() {
  Standard& st = standardState();
  std::lock_guard lock(st.mutex);
  // Built under the lock, so two threads asking first cannot load the file twice into separate
  // instances. The path is worked out here only; a later change of directory has no effect until
  // the instance is reset.
  if (!st.current) st.current = new UserDefaults(standardPath());
  return *st.current;
}

void UserDefaults::resetStandardForTesting() {
  Standard& st = standardState();
  std::lock_guard lock(st.mutex);
  if (!st.current) return;
  // Must come before the instance is retired: the exit handler writes only the current one, so
  // later changes through an old reference need their own synchronize().
  st.current->synchronize();
  st.retired.push_back(st.current);
  st.current = nullptr;
}

// load() takes no lock, since no other thread can have the object during construction.
UserDefaults::UserDefaults(std::string path) : path_(std::move(path)) { load(); }

UserDefaults::~UserDefaults() { synchronize(); }

void UserDefaults::load() {
  std::error_code ec;
  // A missing file is the normal first run: empty values and no load error.
  if (!std::filesystem::exists(path_, ec)) return;
  Error error;
  std::optional<Json> read = PropertyList::readFile(path_, &error);
  if (read && read->is_object()) {
    values_ = std::move(*read);
    return;
  }
  std::string reason = read ? "the file does not hold a dictionary" : error.description;
  // Keep the bad file for inspection, out of the way of the next write.
  std::string aside = path_ + ".corrupt-" + std::to_string(Clock::nowMs());
  // A rename can replace an existing file, so a free name is sought first. If the name ending in
  // "-1000" is taken within the same millisecond, the next try ends in "-1000-2".
  for (int n = 2; std::filesystem::exists(aside, ec); ++n)
    aside = path_ + ".corrupt-" + std::to_string(Clock::nowMs()) + "-" + std::to_string(n);
  // dirty_ stays false on this path, so a failed load alone never causes a write; the first real
  // change does.
  Json info = {{"path", path_}, {"reason", reason}};
  if (std::rename(path_.c_str(), aside.c_str()) == 0) {
    movedAside_ = aside;
    info["movedTo"] = aside;
  } else {
    info["moveError"] = std::strerror(errno);
  }
  std::fprintf(stderr, "foundation: defaults file %s is unreadable (%s); %s; starting with empty defaults\n",
               path_.c_str(), reason.c_str(),
               movedAside_ ? ("moved it to " + aside).c_str() : "could not move it aside");
  loadError_ = Error(kErrorDomain, kCorruptFile, "The defaults file could not be read: " + reason, std::move(info));
}

void UserDefaults::registerDefaults(const Json& dictionary) {
  if (!dictionary.is_object()) return;
  std::lock_guard lock(mutex_);
  for (auto it = dictionary.begin(); it != dictionary.end(); ++it) registered_[it.key()] = it.value();
}

std::optional<Json> UserDefaults::objectForKey(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it != values_.end()) return *it;
  it = registered_.find(key);
  // Registered values are not checked for null, unlike those passed to setObject(), so a
  // registered null counts as no value here.
  if (it != registered_.end() && !it->is_null()) return *it;
  return std::nullopt;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
  auto v = objectForKey(key);
  if (!v || !(v->is_string() || v->is_number())) return std::nullopt;
  return json::stringValue(*v);
}

std::int64_t UserDefaults::integerForKey(const std::string& key) const {
  auto v = objectForKey(key);
  // A missing key, a value that does not convert and a real 0 all give 0; use objectForKey() to
  // tell them apart.
  return v ? json::int64Value(*v).value_or(0) : 0;
}

double UserDefaults::doubleForKey(const std::string& key) const {
  auto v = objectForKey(key);
  return v ? json::doubleValue(*v).value_or(0.0) : 0.0;
}

bool UserDefaults::boolForKey(const std::string& key) const {
  auto v = objectForKey(key);
  return v ? json::boolValue(*v).value_or(false) : false;
}

Json UserDefaults::dictionaryRepresentation() const {
  std::lock_guard lock(mutex_);
  // With a=1, b=2 registered and b=3 stored, the result is a=1, b=3. It is a copy, so changing it
  // changes no setting.
  Json out = registered_;
  for (auto it = values_.begin(); it != values_.end(); ++it) out[it.key()] = it.value();
  return out;
}

bool UserDefaults::setObject(const std::string& key, const Json& value) {
  if (value.is_null()) {
    // Called before mutex_ is taken: removeObjectForKey() locks it too, and the mutex is not
    // recursive.
    removeObjectForKey(key);
    return true;
  }
  if (!PropertyList::isSerializable(value)) {
    std::fprintf(stderr, "foundation: refused to store a value for \"%s\" that a property list cannot hold\n",
                 key.c_str());
    return false;
  }
  std::lock_guard lock(mutex_);
  values_[key] = value;
  dirty_ = true;
  return true;
}

void UserDefaults::setString(const std::string& key, const std::string& value) { setObject(key, value); }
void UserDefaults::setInteger(const std::string& key, std::int64_t value) { setObject(key, value); }
void UserDefaults::setDouble(const std::string& key, double value) {
  // setObject() would refuse NaN or an infinity and leave the old value standing; storing 0.0
  // replaces it.
  setObject(key, std::isfinite(value) ? value : 0.0);
}
void UserDefaults::setBool(const std::string& key, bool value) { setObject(key, value); }

void UserDefaults::removeObjectForKey(const std::string& key) {
  std::lock_guard lock(mutex_);
  // Removing an absent key leaves dirty_ alone and so causes no file write.
  if (values_.erase(key) > 0) dirty_ = true;
}

bool UserDefaults::synchronize() {
  // Held during the write as well, so no setter can slip in a change that clearing dirty_ would
  // then mark as saved.
  std::lock_guard lock(mutex_);
  if (!dirty_) return true;
  Error error;
  if (!PropertyList::writeXmlFile(values_, path_, &error)) {
    std::fprintf(stderr, "foundation: cannot write defaults: %s\n", error.description.c_str());
    lastError_ = Error(kErrorDomain, kWriteFailed, error.description, error.userInfo);
    return false;
  }
  dirty_ = false;
  lastError_.reset();
  return true;
}

std::optional<Error> UserDefaults::loadError() const {
  std::lock_guard lock(mutex_);
  return loadError_;
}

std::optional<std::string> UserDefaults::movedAsidePath() const {
  std::lock_guard lock(mutex_);
  return movedAside_;
}

std::optional<Error> UserDefaults::lastError() const {
  std::lock_guard lock(mutex_);
  return lastError_;
}

}  // namespace foundation
