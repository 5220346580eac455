// The executable on a machine without a display: it says so and runs offscreen by itself, and the second member's
// command that `make run` prints (the app with its automation socket, then scripts/demo-signin) signs the member in.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/AppProcess.h"
#include "tests/e2e/SandboxFixture.h"

namespace e2e {
namespace nodisplaytest {

namespace fs = std::filesystem;

// `args` run with no display named and no display platform chosen, plus the variables of `env` ("NAME=value").
std::vector<std::string> withoutDisplay(std::vector<std::string> args, std::vector<std::string> env = {}) {
  std::vector<std::string> out = {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM"};
  out.insert(out.end(), env.begin(), env.end());
  out.insert(out.end(), args.begin(), args.end());
  return out;
}

// A folder of the test's own, removed at its end.
class ScratchFolder {
 public:
  ScratchFolder() {
    static int count = 0;
    path_ = fs::temp_directory_path() / ("kolumta-nodisplay-" + std::to_string(::getpid()) + "-" +
                                         std::to_string(++count));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// A child process in a group of its own, its output in a file; ended with its group when the test lets it go.
class Child {
 public:
  Child(std::vector<std::string> args, std::string outputPath) : outputPath_(std::move(outputPath)) {
    pid_ = spawnInOwnGroup(std::move(args), outputPath_, /*append=*/false);
  }
  ~Child() {
    if (running()) endProcessGroup(pid_, [this] { return running(); });
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool running() { return childRunning(pid_, status_); }
  // The exit status once the child has ended by itself within the limit; nothing when it was killed by a signal
  // (an abort for want of a display) or still runs.
  std::optional<int> waitForExit(std::chrono::milliseconds limit) {
    waitUntil([&] { return !running(); }, limit);
    return running() ? std::nullopt : status_;
  }
  std::string output() const {
    std::ifstream in(outputPath_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::string outputPath_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

bool nonEmptyFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && fs::file_size(path, ec) > 0;
}

constexpr char kNoDisplayLine[] = "kolumta: no display (neither DISPLAY nor WAYLAND_DISPLAY is set): running offscreen";

// Without a display and without a chosen platform the app says so and draws its first frame offscreen; a platform
// chosen by the caller is taken as it is, without a word.
TEST(NoDisplayTest, TheAppRunsOffscreenByItselfAndSaysSo) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    bool saysNoDisplay;
  };
  const Case cases[] = {
      {"nothing chosen", {}, true},
      {"an empty platform counts as none", {"QT_QPA_PLATFORM="}, true},
      {"offscreen chosen by the caller", {"QT_QPA_PLATFORM=offscreen"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    Child app(withoutDisplay({KOLUMTA_EXECUTABLE, "--bundle", KOLUMTA_BUNDLE, "--data-dir", scratch / "data",
                              "--quit-after-first-frame", "--screenshot", scratch / "first.png"},
                             c.env),
              scratch / "output.txt");
    EXPECT_EQ(app.waitForExit(20s), 0) << app.output();
    const std::string output = app.output();
    EXPECT_NE(output.find("first frame"), std::string::npos) << output;
    EXPECT_EQ(output.find(kNoDisplayLine) != std::string::npos, c.saysNoDisplay) << output;
    EXPECT_TRUE(nonEmptyFile(scratch / "first.png"));
  }
}

class NoDisplaySandboxTest : public SandboxTest {};

// The second member's command as `make run` prints it, on this machine without a display: the app comes up by
// itself, demo-signin drives it through the sign-in to the parent's home and saves both pictures, and the app goes
// on running, signed in, for the next commands.
TEST_F(NoDisplaySandboxTest, ThePrintedSecondMemberCommandSignsInThroughItsSocket) {
  ScratchFolder scratch;
  const std::string socket = scratch / "parent.sock";
  Child app(withoutDisplay({KOLUMTA_EXECUTABLE, "--bundle", KOLUMTA_BUNDLE, "--server", sandbox.url(), "--data-dir",
                            scratch / "parent", "--automation", socket}),
            scratch / "app.txt");
  Child signIn(withoutDisplay({"python3", KOLUMTA_SOURCE_DIR "/scripts/demo-signin", socket, scratch / "signin.png",
                               scratch / "home.png", kDemoParent, kSandboxCode}),
               scratch / "signin.txt");
  EXPECT_EQ(signIn.waitForExit(120s), 0) << signIn.output() << "\n---- the app's output\n" << app.output();
  EXPECT_NE(signIn.output().find(std::string("demo-signin: signed in ") + kDemoParent), std::string::npos);
  EXPECT_TRUE(nonEmptyFile(scratch / "signin.png"));
  EXPECT_TRUE(nonEmptyFile(scratch / "home.png"));
  EXPECT_TRUE(app.running()) << app.output();
  EXPECT_NE(app.output().find(kNoDisplayLine), std::string::npos) << app.output();
  EXPECT_EQ(sandbox.lastOutcomeOf("POST", "/api/verifyAccount"), "200");
}

}  // namespace nodisplaytest
}  // namespace e2e
