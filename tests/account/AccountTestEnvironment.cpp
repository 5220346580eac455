// Every test of the account screens runs with the app's own resource bundle and a fresh data directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Paths.h"

namespace {

class AccountTestEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("kolumta-account-test-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    foundation::Paths::setDataDirectory(dir_.string());
    foundation::Bundle::setMainResourcePath(KOLUMTA_SOURCE_DIR "/resources");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

 private:
  std::filesystem::path dir_;
};

const auto* const kEnvironment = testing::AddGlobalTestEnvironment(new AccountTestEnvironment);

}  // namespace
