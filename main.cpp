// The process entry: builds the container (the delegate's class-load step), creates the Qt application, binds the
// main queue, hands the launch to the application delegate and shows the phone-sized surface.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "account/AccountRegistration.h"
#include "api/ApiRegistration.h"
#include "app/AppCheckVersionWidget.h"
#include "app/AppDelegate.h"
#include "app/MainViewController.h"
#include "classes/ClassesRegistration.h"
#include "home/HomeRegistration.h"
#include "msgservice/MsgServiceRegistration.h"
#include "platform/device/Application.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Paths.h"
#include "platform/views/AutomationServer.h"
#include "platform/views/Image.h"
#include "platform/views/Window.h"
#include "store/KLTStoreRegistration.h"
#include "ui/UiRegistration.h"

// Qt comes last: its keyword macros (signals, slots) would otherwise rewrite names in the headers above.
#include <QGuiApplication>
#include <QTimer>

namespace {

struct Options {
  std::string dataDir;
  std::string bundleDir;
  std::string screenshot;
  std::string automationSocket;
  double quitAfter = -1;
};

void usage() {
  std::fprintf(stderr,
               "usage: kolumta [--data-dir DIR] [--bundle DIR] [--screenshot FILE] [--quit-after SECONDS]\n"
               "               [--automation SOCKET]\n");
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string seconds;
    if (a == "--data-dir") {
      if (!value(o.dataDir)) return false;
    } else if (a == "--bundle") {
      if (!value(o.bundleDir)) return false;
    } else if (a == "--screenshot") {
      if (!value(o.screenshot)) return false;
    } else if (a == "--automation") {
      if (!value(o.automationSocket)) return false;
    } else if (a == "--quit-after") {
      if (!value(seconds)) return false;
      o.quitAfter = std::atof(seconds.c_str());
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    usage();
    return 2;
  }
  if (!options.dataDir.empty()) foundation::Paths::setDataDirectory(options.dataDir);
  if (!options.bundleDir.empty()) foundation::Bundle::setMainResourcePath(options.bundleDir);
  // Every folder registers its classes (and its eager singletons) before the container is built.
  registerApiClasses();
  registerStoreClasses();
  registerAccountClasses();
  registerHomeClasses();
  registerClassesClasses();
  registerMsgServiceClasses();
  registerUiClasses();
  AppDelegate::load();
  QGuiApplication app(argc, argv);
  dispatch::bindMainQueue();
  const auto& bundle = foundation::Bundle::main();
  const std::string title =
      bundle.objectForInfoDictionaryKey("CFBundleDisplayName").value_or("Kolumta").get<std::string>();

  // The phone-sized window (375 x 667 points at scale 2): a desktop window with a display, an offscreen surface
  // without one. Its root controller holds the launch flow and the sign-in and home containers.
  views::Image::setResourceDirectory(bundle.resourcePath());
  auto window = views::Window::make();
  window->setTitle(title);

  std::unique_ptr<views::AutomationServer> automation;
  if (!options.automationSocket.empty()) {
    automation = std::make_unique<views::AutomationServer>(window);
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

  auto delegate = std::make_shared<AppDelegate>();
  delegate->window = window;
  window->setRootViewController(std::make_shared<MainViewController>());
  window->makeKeyAndVisible();
  device::Application::shared().addListener(delegate);
  device::Application::shared().launch();

  if (options.quitAfter >= 0) {
    QTimer::singleShot(static_cast<int>(options.quitAfter * 1000), &app, [&] {
      if (!options.screenshot.empty() && !window->saveSnapshot(options.screenshot)) {
        std::fprintf(stderr, "kolumta: cannot write %s\n", options.screenshot.c_str());
        QGuiApplication::exit(1);
        return;
      }
      QGuiApplication::quit();
    });
  }
  return QGuiApplication::exec();
}
