#include "platform/views/EventLoop.h"

#include <fontconfig/fontconfig.h>

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>

#include <future>
#include <thread>

#include "platform/dispatch/Dispatch.h"
#include "platform/views/Text.h"

namespace views {

namespace {

// Reading the system's font configuration and listing its fonts is the largest single cost before the first frame
// that shows text. Both are shared by every thread (fontconfig's configuration once made, Qt's font database
// behind its own lock), so a helper thread does them while the main thread makes the application, the container
// and the window; a text layout that comes first waits for it. The configuration needs no application; Qt's list
// of fonts waits until the application exists.
std::thread loadFonts(std::shared_future<bool> applicationMade) {
  return std::thread([applicationMade] {
    FcInit();
    if (!applicationMade.get()) return;
    QFontDatabase::families();
    QFontDatabase::hasFamily(QString::fromStdString(Font::familyName()));
  });
}

}  // namespace

struct EventLoop::Impl {
  Impl(int& argc, char** argv) : fonts(loadFonts(applicationMade.get_future().share())), application(make(argc, argv)) {}
  ~Impl() { fonts.join(); }

  // Tells the font thread whether the application came to be, also when its constructor throws.
  std::unique_ptr<QGuiApplication> make(int& argc, char** argv) {
    try {
      auto app = std::make_unique<QGuiApplication>(argc, argv);
      applicationMade.set_value(true);
      return app;
    } catch (...) {
      applicationMade.set_value(false);
      fonts.join();
      throw;
    }
  }

  std::promise<bool> applicationMade;
  std::thread fonts;
  std::unique_ptr<QGuiApplication> application;
};

EventLoop::EventLoop(int& argc, char** argv) : impl_(std::make_unique<Impl>(argc, argv)) { dispatch::bindMainQueue(); }

EventLoop::~EventLoop() {
  // Whatever the queues still hold runs while the application exists.
  dispatch::drain();
}

int EventLoop::run() { return QGuiApplication::exec(); }

void EventLoop::quit(int status) { QGuiApplication::exit(status); }

double EventLoop::displayScale() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double scale = screen ? screen->devicePixelRatio() : 1;
  return scale > 0 ? scale : 1;
}

}  // namespace views
