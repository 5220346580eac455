// The process entry: creates the Qt application, binds the main queue and shows the phone-sized surface.
#include <QGuiApplication>
#include <QImage>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/dispatch/Dispatch.h"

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

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    usage();
    return 2;
  }
  QGuiApplication app(argc, argv);
  dispatch::bindMainQueue();

  // 375 x 667 points at scale 2: plain white until screens exist.
  QImage surface(750, 1334, QImage::Format_ARGB32_Premultiplied);
  surface.fill(Qt::white);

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
