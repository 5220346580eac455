// The process entry: reads the options, runs the app's start-up (the same one the tests use) and the event loop,
// and ends the app in order before the application object goes.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "app/AppAutomation.h"
#include "app/AppCheckVersionWidget.h"
#include "app/AppDelegate.h"
#include "app/AppStartup.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/FolderLock.h"
#include "platform/views/AutomationServer.h"
#include "platform/views/EventLoop.h"
#include "platform/views/Window.h"

namespace {

struct Options {
  AppStartupOptions startup;
  std::string screenshot;
  std::string automationSocket;
  bool virtualTime = false;
  std::optional<std::int64_t> clockStartMs;  // where the virtual clock starts; the real time when unset
  double quitAfter = -1;
  bool quitAfterFirstFrame = false;
  double scale = 0;  // device pixels per point; 0: the display's
};

void usage() {
  std::fprintf(stderr,
               "usage: kolumta [--data-dir DIR] [--bundle DIR] [--server URL] [--virtual-time [--clock-start MS]]\n"
               "               [--automation SOCKET] [--screenshot FILE] [--quit-after SECONDS]\n"
               "               [--quit-after-first-frame] [--scale N]\n");
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string number;
    if (a == "--data-dir") {
      if (!value(o.startup.dataDirectory)) return false;
    } else if (a == "--bundle") {
      if (!value(o.startup.bundleDirectory)) return false;
    } else if (a == "--server") {
      if (!value(o.startup.serverURL)) return false;
      if (o.startup.serverURL.rfind("http://", 0) != 0 && o.startup.serverURL.rfind("https://", 0) != 0)
        return false;
    } else if (a == "--virtual-time") {
      o.virtualTime = true;
    } else if (a == "--clock-start") {
      if (!value(number)) return false;
      char* end = nullptr;
      o.clockStartMs = std::strtoll(number.c_str(), &end, 10);
      if (number.empty() || *end != '\0' || *o.clockStartMs < 0) return false;
    } else if (a == "--screenshot") {
      if (!value(o.screenshot)) return false;
    } else if (a == "--automation") {
      if (!value(o.automationSocket)) return false;
    } else if (a == "--quit-after") {
      if (!value(number)) return false;
      o.quitAfter = std::atof(number.c_str());
    } else if (a == "--quit-after-first-frame") {
      o.quitAfterFirstFrame = true;
    } else if (a == "--scale") {
      if (!value(number)) return false;
      o.scale = std::atof(number.c_str());
      if (!(o.scale > 0 && o.scale <= 4)) return false;
    } else {
      return false;
    }
  }
  // Only a virtual clock can start elsewhere than now.
  return o.virtualTime || !o.clockStartMs;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    usage();
    return 2;
  }
  // One kolumta per data folder: a second one would write the same store beside the first.
  std::string refusal;
  const auto dataLock = AppStartup::claimDataDirectory(options.startup, &refusal);
  if (!dataLock) {
    std::fprintf(stderr, "kolumta: %s\n", refusal.c_str());
    return 1;
  }
  // The virtual clock starts at the real time (or where it is told to: a test starts its school and apps on one
  // moment) and then moves only when the automation client says so.
  if (options.virtualTime) {
    const auto wallMs = options.clockStartMs.value_or(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          std::chrono::system_clock::now().time_since_epoch())
                                                          .count());
    dispatch::VirtualTime::install(wallMs);
  }
  // Without a display the window is drawn offscreen: the app runs all the same, driven through its automation
  // socket, instead of ending for want of a display.
  if (views::EventLoop::chooseOffscreenWithoutDisplay()) {
    std::fprintf(stderr, "kolumta: no display (neither DISPLAY nor WAYLAND_DISPLAY is set): running offscreen%s\n",
                 options.automationSocket.empty()
                     ? "; nothing is shown: start it with --automation SOCKET to drive it (see README.md)"
                     : ", driven through the automation socket");
  }
  views::EventLoop loop(argc, argv);
  // The window draws at the density of the display it goes to (offscreen: one pixel per point), or as asked.
  views::Screen::main().configure(views::Screen::main().size(),
                                  options.scale > 0 ? options.scale : views::EventLoop::displayScale());
  AppStartup::prepare(options.startup);
  auto window = AppStartup::makeWindow();
  std::unique_ptr<views::AutomationServer> automation;
  if (!options.automationSocket.empty()) {
    automation = std::make_unique<views::AutomationServer>(window);
    registerAppAutomation(*automation, window);
    std::string error;
    if (!automation->listen(options.automationSocket, &error)) {
      std::fprintf(stderr, "kolumta: cannot listen on %s: %s\n", options.automationSocket.c_str(), error.c_str());
      return 1;
    }
  }
  // A forced update ends the process; an automation client hears it first.
  AppCheckVersionWidget::setProcessExit([&automation](int status) {
    std::fprintf(stderr, "kolumta: exiting with status %d\n", status);
    if (automation) automation->announce({{"event", "exit"}, {"status", status}});
    std::exit(status);
  });

  // Ends the loop, with the screenshot written first when one was asked for.
  bool ending = false;
  auto finish = [&window, &options, &ending] {
    ending = true;
    if (!options.screenshot.empty() && !window->saveSnapshot(options.screenshot)) {
      std::fprintf(stderr, "kolumta: cannot write %s\n", options.screenshot.c_str());
      views::EventLoop::quit(1);
      return;
    }
    views::EventLoop::quit(0);
  };
  if (options.quitAfter >= 0)
    dispatch::mainQueue()->after(std::chrono::milliseconds(static_cast<std::int64_t>(options.quitAfter * 1000)),
                                 finish);
  // The start-up benchmark reads this line to time the way to the first frame apart from the way out.
  if (options.quitAfterFirstFrame)
    window->whenFirstFramePainted([finish] {
      std::fputs("first frame\n", stdout);
      std::fflush(stdout);
      finish();
    });
  // What the first frame does not need follows it, once it is painted (the callbacks above come first). The frame
  // shows no text (the launch screen fades in from it): the fonts are read in the background. The launch event (the
  // widgets, the automatic sign-in, the managers woken at launch) sets nothing going that the frame shows. A process
  // that ends at its first frame does neither.
  std::shared_ptr<AppDelegate> delegate;
  window->whenFirstFramePainted([&] {
    if (ending) return;
    loop.loadFontsInBackground();
    delegate = AppStartup::launch(window);
  });
  const int status = loop.run();

  automation.reset();
  delegate.reset();
  window.reset();
  AppStartup::shutdown();
  return status;
}
