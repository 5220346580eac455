#pragma once
// The app's folders. Everything the app writes lives under one data directory, laid out like a phone app's
// sandbox: Documents, Library/Caches, Library/Preferences and tmp. Each accessor creates its folder when it is
// missing, so callers can write into the returned path at once. The folders hold the user's sign-in and messages:
// they are made for the user alone (0700), and the first use of each in a process takes the group's and others'
// rights from one that an older build made open.
#include <string>

namespace foundation {

class Paths {
 public:
  // Replaces the data directory (tests, `--data-dir`). An empty path restores the default.
  static void setDataDirectory(const std::string& path);
  // `$XDG_DATA_HOME/kolumta`, else `$HOME/.local/share/kolumta` (else a folder under the system's temporary
  // directory when neither variable is set).
  static std::string dataDirectory();
  static std::string cachesDirectory();       // <data>/Library/Caches
  static std::string documentsDirectory();    // <data>/Documents
  static std::string temporaryDirectory();    // <data>/tmp
  static std::string preferencesDirectory();  // <data>/Library/Preferences

  // Joins two path parts with exactly one "/" between them.
  static std::string join(const std::string& base, const std::string& name);
  // Creates `path` and its missing parents, each 0700; true when it exists as a directory afterwards.
  static bool ensureDirectory(const std::string& path);
};

}  // namespace foundation
