#include "platform/foundation/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/foundation/Paths.h"

namespace foundation {

namespace {

// The decimal number at the start of the file, 0 when there is none.
std::int64_t lockHolderOf(int fd) {
  char text[32] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  return std::strtoll(text, nullptr, 10);
}

}  // namespace

FolderLock::FolderLock(const std::string& folder, const std::string& fileName)
    : path_(Paths::join(folder, fileName)) {
  Paths::ensureDirectory(folder);
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    // A folder that cannot be written: read who holds the lock if the file is there, else nothing is known.
    const int reader = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (reader >= 0) {
      if (::flock(reader, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        outcome_ = Outcome::HeldElsewhere;
        holder_ = lockHolderOf(reader);
      }
      ::close(reader);
    }
    return;
  }
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    outcome_ = errno == EWOULDBLOCK ? Outcome::HeldElsewhere : Outcome::Unavailable;
    if (outcome_ == Outcome::HeldElsewhere) holder_ = lockHolderOf(fd_);
    ::close(fd_);
    fd_ = -1;
    return;
  }
  outcome_ = Outcome::Held;
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd_, 0) == 0) {
    // Who holds the lock is only told to a refused taker; a failed write changes nothing else.
    [[maybe_unused]] const ssize_t written = ::pwrite(fd_, pid.data(), pid.size(), 0);
  }
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
}

}  // namespace foundation
