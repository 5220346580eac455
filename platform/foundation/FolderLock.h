#pragma once
// A lock that marks a folder as in use by one holder: an advisory lock (flock) on a lock file inside it, held for as
// long as the FolderLock lives. Another process, or another FolderLock of this process, cannot take it meanwhile.
// The system lets go of it when the holding process ends however it ends, so a lock is never left behind by a crash.
// The holder writes its process id into the file, so a refused taker can say who holds it.
#include <cstdint>
#include <memory>
#include <string>

namespace foundation {

class FolderLock {
 public:
  enum class Outcome {
    Held,          // this object holds the lock
    HeldElsewhere, // another holder has it
    Unavailable,   // the lock file cannot be made or locked (a folder that cannot be written, …)
  };

  // Tries at once to take the lock of `folder` (through the file `fileName` inside it); never waits.
  FolderLock(const std::string& folder, const std::string& fileName);
  // Lets go of the lock; the file stays.
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  Outcome outcome() const { return outcome_; }
  bool isHeld() const { return outcome_ == Outcome::Held; }
  // When held elsewhere: the process id the holder wrote into the file (0 when it could not be read).
  std::int64_t holderProcessId() const { return holder_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
  Outcome outcome_ = Outcome::Unavailable;
  std::int64_t holder_ = 0;
};

}  // namespace foundation
