/*
 * Resolves the app's folders on a POSIX system and makes them on demand. The named accessors go
 * through sub(), which asks dataDirectory() for the root on each call, so a changed override
 * applies from the next call on. The only state kept is the override and the set of folders whose
 * rights were already looked at; each has its own mutex, and the file-system work runs outside
 * both.
 */
#include "platform/foundation/Paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

namespace foundation {
namespace {

std::mutex& pathsMutex() {
  static std::mutex m;
  return m;
}
// Built on first use, so it is ready even when a static initializer elsewhere calls in. Read or
// write it only with pathsMutex() held.
std::string& overridePath() {
  static std::string p;
  return p;
}

std::string defaultDataDirectory() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative value is passed over, as the XDG rules ask; the folder would otherwise depend on
  // the working directory.
  if (xdg && *xdg == '/') return Paths::join(xdg, "kolumta");
  const char* home = std::getenv("HOME");
  if (home && *home) return Paths::join(Paths::join(home, ".local/share"), "kolumta");
  std::error_code ec;
  auto tmp = std::filesystem::temp_directory_path(ec);
  return Paths::join(ec ? std::string("/tmp") : tmp.string(), "kolumta");
}

// Takes the group's and others' rights from a folder of the app that an older build made open (0755), once per
// folder and process.
void keepPrivate(const std::string& dir) {
  static std::mutex mutex;
  static std::set<std::string> done;
  {
    std::lock_guard lock(mutex);
    if (!done.insert(dir).second) return;
  }
  struct stat st {};
  // lstat does not follow a symbolic link, so a link standing in the folder's place is left alone.
  // The mask keeps the owner's bits as they are: 0755 becomes 0700, 0550 becomes 0500.
  if (::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 077) != 0)
    ::chmod(dir.c_str(), st.st_mode & 0700);
}

// A folder of the data directory, each of its levels kept private.
std::string sub(const char* name) {
  const std::string data = Paths::dataDirectory();
  std::string dir = Paths::join(data, name);
  Paths::ensureDirectory(dir);
  // Climbs from the deepest level: with data "/d" it handles "/d/Library/Caches", then
  // "/d/Library", and stops at "/d", which dataDirectory() has already handled.
  for (std::string level = dir; level.size() > data.size(); level = std::filesystem::path(level).parent_path().string())
    keepPrivate(level);
  return dir;
}

}  // namespace

void Paths::setDataDirectory(const std::string& path) {
  std::lock_guard lock(pathsMutex());
  overridePath() = path;
}

std::string Paths::dataDirectory() {
  std::string dir;
  {
    std::lock_guard lock(pathsMutex());
    dir = overridePath();
  }
  if (dir.empty()) dir = defaultDataDirectory();
  ensureDirectory(dir);
  keepPrivate(dir);
  return dir;
}

std::string Paths::cachesDirectory() { return sub("Library/Caches"); }
std::string Paths::documentsDirectory() { return sub("Documents"); }
std::string Paths::temporaryDirectory() { return sub("tmp"); }
std::string Paths::preferencesDirectory() { return sub("Library/Preferences"); }

std::string Paths::join(const std::string& base, const std::string& name) {
  if (base.empty()) return name;
  if (name.empty()) return base;
  std::size_t end = base.size();
  while (end > 1 && base[end - 1] == '/') --end;
  std::size_t start = 0;
  while (start < name.size() && name[start] == '/') ++start;
  std::string out = base.substr(0, end);
  // A base of "/" keeps its single slash, so "/" and "b" give "/b", while "/a//" and "/b" give
  // "/a/b".
  if (out != "/") out += '/';
  out.append(name, start, std::string::npos);
  return out;
}

bool Paths::ensureDirectory(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return true;
  // Each missing level is made for the user alone: the app's folders hold its sign-in and its messages.
  std::filesystem::path made;
  for (const auto& part : std::filesystem::path(path)) {
    made /= part;
    if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) break;
  }
  // EEXIST also comes up for a plain file of that name, so only this check decides the result.
  if (std::filesystem::is_directory(path, ec)) return true;
  std::fprintf(stderr, "foundation: cannot create directory %s\n", path.c_str());
  return false;
}

}  // namespace foundation
