// The process entry: builds the container (the delegate's class-load step), creates the Qt application, binds the
// main queue, hands the launch to the application delegate and shows the phone-sized surface.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRasterWindow>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "account/AccountRegistration.h"
#include "api/ApiRegistration.h"
#include "app/AppDelegate.h"
#include "classes/ClassesRegistration.h"
#include "home/HomeRegistration.h"
#include "platform/device/Application.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Paths.h"

namespace {

struct Options {
  std::string dataDir;
  std::string bundleDir;
  std::string screenshot;
  double quitAfter = -1;
};

void usage() {
  std::fprintf(stderr,
               "usage: kolumta [--data-dir DIR] [--bundle DIR] [--screenshot FILE] [--quit-after SECONDS]\n");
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
    } else if (a == "--quit-after") {
      if (!value(seconds)) return false;
      o.quitAfter = std::atof(seconds.c_str());
    } else {
      return false;
    }
  }
  return true;
}

// The phone-sized surface in a desktop window: plain white until screens exist.
class PhoneWindow : public QRasterWindow {
 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(0, 0), size()), Qt::white); }
};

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
  registerAccountClasses();
  registerHomeClasses();
  registerClassesClasses();
  AppDelegate::load();
  QGuiApplication app(argc, argv);
  dispatch::bindMainQueue();
  auto delegate = std::make_shared<AppDelegate>();
  device::Application::shared().addListener(delegate);
  device::Application::shared().launch();
  const auto& bundle = foundation::Bundle::main();
  const std::string title =
      bundle.objectForInfoDictionaryKey("CFBundleDisplayName").value_or("Kolumta").get<std::string>();

  // 375 x 667 points at scale 2.
  QImage surface(750, 1334, QImage::Format_ARGB32_Premultiplied);
  surface.fill(Qt::white);
  PhoneWindow window;
  if (QGuiApplication::platformName() != "offscreen") {
    window.setTitle(QString::fromStdString(title));
    window.resize(375, 667);
    window.show();
  }

  if (options.quitAfter >= 0) {
    QTimer::singleShot(static_cast<int>(options.quitAfter * 1000), &app, [&] {
      if (!options.screenshot.empty() && !surface.save(QString::fromStdString(options.screenshot))) {
        std::fprintf(stderr, "kolumta: cannot write %s\n", options.screenshot.c_str());
        QGuiApplication::exit(1);
        return;
      }
      QGuiApplication::quit();
    });
  }
  return QGuiApplication::exec();
}
