#pragma once
// A fresh data directory and a fresh store in use for each test, a signed-in user that tests set, the store's
// log lines, and helpers to run code on the storage queue.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Paths.h"
#include "store/KLTDatabase.h"
#include "store/KLTSignedInUser.h"
#include "store/StoreLog.h"

class StoreFixture : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           ("kolumta-store-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    std::filesystem::remove_all(dir_);
    foundation::Paths::setDataDirectory(dir_.string());
    storelog::setSink([this](const std::string& line) {
      std::lock_guard lock(logMutex_);
      log_.push_back(line);
    });
    KLTSignedInUser::setProvider([this]() -> std::optional<KLTSignedInUserInfo> {
      std::lock_guard lock(logMutex_);
      return user_;
    });
    openStore();
  }

  void TearDown() override {
    closeStore();
    KLTSignedInUser::setProvider({});
    storelog::setSink({});
    foundation::Clock::setNowSource({});
    std::filesystem::remove_all(dir_);
  }

  // Makes the store of the data directory and puts it in use.
  void openStore() {
    store_ = KLTDatabase::create();
    ASSERT_TRUE(store_) << "another store still holds the file";
    KPHelper::useStorage(store_);
  }
  // Lets queued work finish, then lets the store go (its file name with it).
  void closeStore() {
    KPHelper::useStorage(nullptr);
    dispatch::drain();
    std::weak_ptr<CoreDataStorage> gone = store_;
    store_.reset();
    dispatch::drain();
    EXPECT_TRUE(gone.expired()) << "the store outlived the test";
  }
  void restartStore() {
    closeStore();
    openStore();
  }

  void signIn(std::string oid, std::optional<std::string> name = std::nullopt, std::int64_t type = 75) {
    std::lock_guard lock(logMutex_);
    user_ = KLTSignedInUserInfo{std::move(oid), std::move(name), static_cast<KLTUserType>(type)};
  }
  void signOut() {
    std::lock_guard lock(logMutex_);
    user_.reset();
  }

  std::vector<std::string> logLines() {
    std::lock_guard lock(logMutex_);
    return log_;
  }
  std::size_t countLog(const std::string& needle) {
    std::size_t n = 0;
    for (const auto& line : logLines()) n += line.find(needle) != std::string::npos;
    return n;
  }
  void clearLog() {
    std::lock_guard lock(logMutex_);
    log_.clear();
  }

  // Runs `f` on the storage queue, waiting for it.
  template <class F>
  void onStore(F f) {
    store_->executeBlock(f);
  }

  std::filesystem::path dir_;
  std::shared_ptr<KLTDatabase> store_;
  std::mutex logMutex_;
  std::vector<std::string> log_;
  std::optional<KLTSignedInUserInfo> user_;
};
