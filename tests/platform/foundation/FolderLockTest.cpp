// The folder lock: one holder at a time, the holder's process id for a refused taker, the lock given back with its
// holder, and a folder that cannot hold the lock file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include "TempDir.h"
#include "platform/foundation/FolderLock.h"

namespace foundation {
namespace folderlocktest {

TEST(FolderLockTest, OneHolderAtATimeAndTheLockGoesWithItsHolder) {
  testing::TempDir dir;
  const std::string folder = dir.file("data");  // made by the lock
  auto first = std::make_unique<FolderLock>(folder, "app.lock");
  ASSERT_EQ(first->outcome(), FolderLock::Outcome::Held);
  EXPECT_EQ(first->path(), folder + "/app.lock");
  std::string written;
  std::ifstream(first->path()) >> written;
  EXPECT_EQ(written, std::to_string(::getpid()));

  // A second taker (another open of the file, as another process would make) is refused and told the holder.
  FolderLock second(folder, "app.lock");
  EXPECT_EQ(second.outcome(), FolderLock::Outcome::HeldElsewhere);
  EXPECT_FALSE(second.isHeld());
  EXPECT_EQ(second.holderProcessId(), ::getpid());
  // Another lock file of the same folder is another lock.
  EXPECT_TRUE(FolderLock(folder, "other.lock").isHeld());

  first.reset();
  FolderLock third(folder, "app.lock");
  EXPECT_TRUE(third.isHeld());
}

TEST(FolderLockTest, AFolderThatCannotHoldTheLockFileIsUnavailableNotHeldElsewhere) {
  testing::TempDir dir;
  const std::string file = dir.write("plain", "not a folder");
  FolderLock lock(file + "/data", "app.lock");
  EXPECT_EQ(lock.outcome(), FolderLock::Outcome::Unavailable);
  EXPECT_EQ(lock.holderProcessId(), 0);
}

}  // namespace folderlocktest
}  // namespace foundation
