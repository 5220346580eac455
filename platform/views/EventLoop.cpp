#include "platform/views/EventLoop.h"

#include <QGuiApplication>

#include "platform/dispatch/Dispatch.h"

namespace views {

struct EventLoop::Impl {
  Impl(int& argc, char** argv) : application(argc, argv) {}
  QGuiApplication application;
};

EventLoop::EventLoop(int& argc, char** argv) : impl_(std::make_unique<Impl>(argc, argv)) { dispatch::bindMainQueue(); }

EventLoop::~EventLoop() {
  // Whatever the queues still hold runs while the application exists.
  dispatch::drain();
}

int EventLoop::run() { return QGuiApplication::exec(); }

void EventLoop::quit(int status) { QGuiApplication::exit(status); }

}  // namespace views
