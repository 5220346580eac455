#pragma once
// The queue of background work that the start-up sets going but the first frame does not need (making the
// key-value cache's tables). The composition root's start-up holds it, with the store's queue, until the window's
// first frame is painted (AppStartup::makeWindow). One serial queue for the whole process; any thread.
#include "platform/dispatch/Dispatch.h"

namespace KLTLaunchWork {
dispatch::QueuePtr queue();
}  // namespace KLTLaunchWork
