// The main of every test executable: a Qt application on the main thread (so the main queue runs) and
// GoogleTest. Tests run headless on Qt's offscreen platform unless a display was asked for explicitly.
#include <cstdlib>

#include <gtest/gtest.h>

#ifdef KOLUMTA_TEST_GUI
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include "platform/dispatch/Dispatch.h"

namespace {

// Leaves no virtual clock, no queued work and no pending delay behind for the next test. The work a test left
// queued (often from its teardown) runs with the clock stopped, and what it schedules (an animation's end, say)
// belongs to the test that ended: it is dropped with the clock instead of firing in a later test.
class QuiesceAfterEachTest : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo&) override {
    if (!dispatch::VirtualTime::isInstalled()) dispatch::VirtualTime::install();
    dispatch::drain();
    dispatch::VirtualTime::uninstall();
  }
};

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  testing::InitGoogleTest(&argc, argv);
  TestApplication app(argc, argv);
  dispatch::bindMainQueue();
  testing::UnitTest::GetInstance()->listeners().Append(new QuiesceAfterEachTest);
  return RUN_ALL_TESTS();
}
