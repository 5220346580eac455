// Every test of the app library runs with a fresh data directory, the app's own resource bundle and fresh user
// defaults.
#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"

namespace {

class AppTestEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("kolumta-app-test-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    foundation::Paths::setDataDirectory(dir_.string());
    foundation::Bundle::setMainResourcePath(KOLUMTA_SOURCE_DIR "/resources");
    foundation::UserDefaults::resetStandardForTesting();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

 private:
  std::filesystem::path dir_;
};

const auto* const kEnvironment = testing::AddGlobalTestEnvironment(new AppTestEnvironment);

}  // namespace
