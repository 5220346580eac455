// The data an idle app writes: the real executable against the sandbox school service, the demo teacher (two classes)
// signed in and left at home for one hour on the app's virtual clock (the sandbox's clock kept level, a minute at a
// time), while the polls of the class messages, the system notices and the comments run.
// The figure is what the app process wrote to storage in that hour: the growth of `write_bytes` in /proc/PID/io,
// which the kernel counts when the process turns a page of a file dirty (a store commit's pages of the write-ahead
// log, the settings and caches rewritten), so that it takes every file of the data folder in, the store's WAL among
// them, and a file rewritten in place as well as one that grows. The app's only file outside its data folder is the
// stderr log the harness gives it: its growth is taken off (what is left of the log's pages, at most the part of a
// page, still counts, so the figure errs on the high side). The growth of the data folder's files is printed
// beside; it misses rewrites in place (a WAL reused after a checkpoint).
// Goal: ≤ 64 KiB written in the idle hour.
// A HELPER of bench_timeline_memory (which runs it); it uses the end-to-end tests' sandbox and app processes and their
// sign-in steps, so it is a GoogleTest program of one test.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/BenchmarkDefaults.h"
#include "tests/e2e/SandboxFixture.h"

namespace {

constexpr double kGoalKiB = 64;
constexpr int kMinutes = 60;

// The bytes the process turned dirty in the page cache so far (write_bytes of /proc/PID/io); -1 when unreadable.
long long writtenBytes(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value)
    if (key == "write_bytes:") return value;
  return -1;
}

// The sum of the sizes of the files under `dir`.
long long folderBytes(const std::string& dir) {
  long long total = 0;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    if (it->is_regular_file(error)) total += static_cast<long long>(it->file_size(error));
  return total;
}

class IdleHour : public e2e::SandboxTest {};

TEST_F(IdleHour, WritesOfASignedInTeacherWithTwoClasses) {
  e2e::AppProcess& app = newApp();
  signInDemoTeacherToClassList(app);
  ASSERT_FALSE(HasFatalFailure());
  // The first polls after the sign-in (their first reply stores what is new) are not the idle hour's.
  app.advance(601);
  sandbox.advanceClock(601);
  ASSERT_TRUE(app.advanceUntilNoRequests());
  const long long writtenBefore = writtenBytes(app.pid());
  ASSERT_GE(writtenBefore, 0) << "no /proc/PID/io for the app";
  const long long folderBefore = folderBytes(app.dataDir());
  const std::size_t logBefore = app.stderrText().size();
  for (int minute = 0; minute < kMinutes; ++minute) {
    app.advance(60);
    sandbox.advanceClock(60);
    ASSERT_TRUE(app.advanceUntilNoRequests());
  }
  const long long all = writtenBytes(app.pid()) - writtenBefore;
  const long long grown = folderBytes(app.dataDir()) - folderBefore;
  const auto logged = static_cast<long long>(app.stderrText().size() - logBefore);
  const long long written = std::max(0LL, all - logged);
  std::printf("idle hour: written %.1f KiB to the data folder (the process %.1f KiB, of which the stderr log %lld "
              "bytes; the data folder's files grew by %.1f KiB)\n",
              double(written) / 1024, double(all) / 1024, logged, double(grown) / 1024);
  bench::printGoal("idle-hour-2-classes-written-KiB", double(written) / 1024, "<=", kGoalKiB);
}

}  // namespace
