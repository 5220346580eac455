#pragma once
// The process's GUI application: made on the main thread before any window, with the main queue bound to its
// event loop, and run until quit. The executable's entry uses it so that nothing above the platform layer
// touches Qt. Work queued on the dispatch queues is drained before the application object goes, so no task or
// timer runs against a torn-down application.
#include <memory>

namespace views {

class EventLoop {
 public:
  // Creates the application (the display platform follows QT_QPA_PLATFORM) and binds the main queue. One per
  // process, on the main thread.
  EventLoop(int& argc, char** argv);
  // Before the application is made: when no display is named (neither DISPLAY nor WAYLAND_DISPLAY) and no
  // platform is chosen (QT_QPA_PLATFORM), chooses the offscreen platform, where a window is drawn into memory
  // instead of ending the process for want of a display. True when it chose it.
  static bool chooseOffscreenWithoutDisplay();
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Reads the system's fonts on a thread of its own (once), so that the first text laid out later finds them
  // ready. A program calls it once its first frame, which needs no text, is painted.
  void loadFontsInBackground();
  // Runs the event loop until quit(); returns the status given to quit().
  int run();
  // Ends run() with `status` (from the main thread or a main-queue task).
  static void quit(int status = 0);
  // Device pixels per point of the display windows go to (the primary screen's; 1 offscreen or without one).
  static double displayScale();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace views
