#include "platform/views/EventLoop.h"

#include <fontconfig/fontconfig.h>

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>

#include <cstdlib>
#include <thread>

#include "platform/dispatch/Dispatch.h"
#include "platform/views/Text.h"

namespace views {

namespace {

// Reading the system's font configuration and listing its fonts is the largest single cost of the first frame that
// shows text. Both are shared by every thread (fontconfig's configuration once made, Qt's font database behind its
// own lock), so a helper thread can do them while the main thread goes on; a text layout that comes meanwhile waits
// for it.
std::thread loadFonts() {
  return std::thread([] {
    FcInit();
    QFontDatabase::families();
    QFontDatabase::hasFamily(QString::fromStdString(Font::familyName()));
  });
}

}  // namespace

struct EventLoop::Impl {
  Impl(int& argc, char** argv) : application(std::make_unique<QGuiApplication>(argc, argv)) {}
  ~Impl() {
    if (fonts.joinable()) fonts.join();
  }

  std::unique_ptr<QGuiApplication> application;
  std::thread fonts;
};

EventLoop::EventLoop(int& argc, char** argv) : impl_(std::make_unique<Impl>(argc, argv)) { dispatch::bindMainQueue(); }

bool EventLoop::chooseOffscreenWithoutDisplay() {
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
  };
  if (set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM")) return false;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  return true;
}

EventLoop::~EventLoop() {
  // Whatever the queues still hold runs while the application exists.
  dispatch::drain();
}

void EventLoop::loadFontsInBackground() {
  if (!impl_->fonts.joinable()) impl_->fonts = loadFonts();
}

int EventLoop::run() { return QGuiApplication::exec(); }

void EventLoop::quit(int status) { QGuiApplication::exit(status); }

double EventLoop::displayScale() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double scale = screen ? screen->devicePixelRatio() : 1;
  return scale > 0 ? scale : 1;
}

}  // namespace views
