#include "platform/foundation/Paths.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace foundation {
namespace {

std::mutex& pathsMutex() {
  static std::mutex m;
  return m;
}
std::string& overridePath() {
  static std::string p;
  return p;
}

std::string defaultDataDirectory() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg == '/') return Paths::join(xdg, "kolumta");
  const char* home = std::getenv("HOME");
  if (home && *home) return Paths::join(Paths::join(home, ".local/share"), "kolumta");
  std::error_code ec;
  auto tmp = std::filesystem::temp_directory_path(ec);
  return Paths::join(ec ? std::string("/tmp") : tmp.string(), "kolumta");
}

std::string sub(const char* name) {
  std::string dir = Paths::join(Paths::dataDirectory(), name);
  Paths::ensureDirectory(dir);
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
  if (out != "/") out += '/';
  out.append(name, start, std::string::npos);
  return out;
}

bool Paths::ensureDirectory(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return true;
  std::filesystem::create_directories(path, ec);
  if (std::filesystem::is_directory(path, ec)) return true;
  std::fprintf(stderr, "foundation: cannot create directory %s\n", path.c_str());
  return false;
}

}  // namespace foundation
