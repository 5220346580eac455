/*
 * Opens a window on the native surface, waits for a painted frame, sends a mouse press and release
 * straight to the Qt window to set off a tap recognizer, then changes a colour and reads it back
 * from a snapshot.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>

#include "platform/dispatch/Dispatch.h"
#include "platform/views/Gesture.h"
#include "platform/views/Window.h"

namespace nativewindowtest {

using namespace views;
using namespace std::chrono_literals;

// The Qt window surface (Qt's offscreen platform also has windows): mouse events become touches and changes are
// painted on the window's update requests.
TEST(NativeWindow, MouseBecomesTouchesAndChangesRepaint) {
  auto window = Window::make(Size{200, 300}, 2, Window::Surface::Native);
  auto v = std::make_shared<View>(Rect(0, 0, 200, 300));
  v->setBackgroundColor(Color::white());
  window->addSubview(v);
  int taps = 0;
  v->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++taps; }));
  window->makeKeyAndVisible();
  ASSERT_TRUE(window->isNative());
  EXPECT_EQ(Window::keyWindow(), window.get());
  QWindow* qw = nullptr;
  // If several windows were visible the last would win, so the width check below also confirms the
  // choice.
  for (QWindow* w : QGuiApplication::topLevelWindows())
    if (w->isVisible()) qw = w;
  ASSERT_NE(qw, nullptr);
  EXPECT_EQ(qw->width(), 200);

  ASSERT_TRUE(dispatch::runMainUntil([&] { return window->framesPainted() > 0; }, 5s));
  const QPointF at(50, 60);
  QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  // A release lists no held buttons: the left one is already up.
  QMouseEvent release(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(qw, &press);
  QCoreApplication::sendEvent(qw, &release);
  EXPECT_EQ(taps, 1);

  // Counted before the change, so an earlier frame can't satisfy the wait.
  const int frames = window->framesPainted();
  v->setBackgroundColor(Color::red());
  ASSERT_TRUE(dispatch::runMainUntil([&] { return window->framesPainted() > frames; }, 5s));
  EXPECT_EQ(window->snapshot().colorAt({10, 10}).argb(), Color::red().argb());
  // This drops the test's reference; the key window record must not keep the window alive.
  window.reset();
  EXPECT_EQ(Window::keyWindow(), nullptr);
}

}  // namespace nativewindowtest
