// Every test of the app library runs with a fresh data directory, the app's own resource bundle and fresh user
// defaults; at the end no test's data directory is left (written again after its test ended).
#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/AppFixture.h"

namespace {

class AppTestEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("kolumta-app-test-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    foundation::Paths::setDataDirectory(dir_.string());
    foundation::Bundle::setMainResourcePath(KOLUMTA_SOURCE_DIR "/resources");
    foundation::UserDefaults::resetStandardForTesting();
    AppFixture::removeEarlierProcessesDataDirs();
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    // What a test started must not write into its data directory after the test, not even after the last one.
    AppFixture::expectNoDataDirLeft();
  }

 private:
  std::filesystem::path dir_;
};

const auto* const kEnvironment = testing::AddGlobalTestEnvironment(new AppTestEnvironment);

}  // namespace
