#include "frame/LaunchWork.h"

dispatch::QueuePtr KLTLaunchWork::queue() {
  // Kept for the whole process: the work of one start-up may outlive a test's shutdown by a task or two.
  static const dispatch::QueuePtr queue = dispatch::makeSerialQueue("AppStartup.launchWork");
  return queue;
}
