// The app's folders and the files written into them are the user's alone: folders 0700 (also those an older
// build made open, once the app uses them), whole-file writes 0600, whatever the process's umask lets through.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "TempDir.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/Paths.h"

namespace foundation {
namespace pathstest {

unsigned modeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 07777;
  return st.st_mode & 0777;
}

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override { oldMask_ = ::umask(022); }  // the common umask, which leaves files readable to all
  void TearDown() override {
    ::umask(oldMask_);
    Paths::setDataDirectory("");
  }
  testing::TempDir dir;

 private:
  mode_t oldMask_ = 0;
};

TEST_F(PathsTest, TheDataFolderItsFoldersAndItsFilesAreTheUsersAlone) {
  const std::string data = dir.file("share/kolumta");  // neither level exists yet
  Paths::setDataDirectory(data);
  EXPECT_EQ(Paths::dataDirectory(), data);
  struct Case {
    const char* name;
    std::string path;
  } folders[] = {
      {"data", data},
      {"a missing parent", dir.file("share")},
      {"Library", data + "/Library"},
      {"caches", Paths::cachesDirectory()},
      {"preferences", Paths::preferencesDirectory()},
      {"documents", Paths::documentsDirectory()},
      {"tmp", Paths::temporaryDirectory()},
  };
  for (const auto& c : folders) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(modeOf(c.path), 0700u);
  }
  // A written file, and the folders a write makes for it.
  const std::string file = Paths::join(Paths::cachesDirectory(), "images/ab/session.plist");
  ASSERT_TRUE(file::writeAtomically(file, "session"));
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(modeOf(Paths::join(Paths::cachesDirectory(), "images")), 0700u);
  EXPECT_EQ(modeOf(Paths::join(Paths::cachesDirectory(), "images/ab")), 0700u);
}

TEST_F(PathsTest, FoldersAndFilesAnOlderBuildLeftOpenAreClosedWhenUsed) {
  const std::string data = dir.file("old");
  const std::string caches = data + "/Library/Caches";
  const std::string store = dir.write("old/Library/Caches/store.sqlite", "x");
  for (const std::string& folder : {data, data + "/Library", caches}) ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(store.c_str(), 0644), 0);

  Paths::setDataDirectory(data);
  EXPECT_EQ(Paths::cachesDirectory(), caches);
  for (const std::string& folder : {data, data + "/Library", caches}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(modeOf(folder), 0700u);
  }
  // A file a library made with its own mode, kept private; a missing one is made so, empty.
  EXPECT_TRUE(file::keepPrivate(store));
  EXPECT_EQ(modeOf(store), 0600u);
  std::string contents;
  ASSERT_TRUE(file::readAll(store, contents));
  EXPECT_EQ(contents, "x");
  const std::string fresh = caches + "/fresh.sqlite";
  EXPECT_TRUE(file::keepPrivate(fresh));
  EXPECT_EQ(modeOf(fresh), 0600u);
  EXPECT_FALSE(file::keepPrivate(caches)) << "a folder is not a file";
}

}  // namespace pathstest
}  // namespace foundation
