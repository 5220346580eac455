/*
 * Reads and replaces whole files through POSIX descriptors, and narrows a file's mode to its
 * owner. Both readAll overloads run the same template, so text and byte buffers behave alike. A
 * write goes through open, write, fsync, close and rename in that order; once the temporary file
 * is open, a failing step removes it before returning.
 */
#include "platform/foundation/FileUtil.h"

#include "platform/foundation/Paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace foundation::file {
namespace {

template <class Buffer>
bool readInto(const std::string& path, Buffer& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // A directory can be opened read-only, so the type is checked here, before `out` loses its old
  // contents.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  out.clear();
  // The size is only a hint: the loop reads until end of file, even if the file has grown.
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  return true;
}

}  // namespace

bool readAll(const std::string& path, std::string& out) { return readInto(path, out); }
bool readAll(const std::string& path, Bytes& out) { return readInto(path, out); }

bool writeAtomically(const std::string& path, std::string_view data, std::string* reason) {
  auto fail = [&](const std::string& why) {
    if (reason) *reason = why;
    return false;
  };
  std::filesystem::path target(path);
  if (target.has_parent_path()) Paths::ensureDirectory(target.parent_path().string());
  static std::atomic<unsigned> counter{0};
  // The process id separates processes and the counter separates calls within one, so concurrent
  // writers don't share a temporary file.
  std::string temp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail(std::strerror(errno));
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Taken before close and unlink, which may overwrite errno.
      std::string why = std::strerror(errno);
      ::close(fd);
      ::unlink(temp.c_str());
      return fail(why);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // Flushed before the rename, so a crash cannot leave `path` naming data that never reached the
  // disk.
  int synced = ::fsync(fd);
  int syncErrno = errno;
  if (::close(fd) != 0 || synced != 0) {
    std::string why = std::strerror(synced != 0 ? syncErrno : errno);
    ::unlink(temp.c_str());
    return fail(why);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    std::string why = std::strerror(errno);
    ::unlink(temp.c_str());
    return fail(why);
  }
  return true;
}

bool keepPrivate(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  struct stat st {};
  // 077 selects the group and other bits: 0644 leaves 044, so fchmod runs; 0600 leaves 0 and is
  // kept.
  const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ((st.st_mode & 077) == 0 || ::fchmod(fd, 0600) == 0);
  ::close(fd);
  return ok;
}

}  // namespace foundation::file
