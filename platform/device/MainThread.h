#pragma once
// Internal helper of the device module: runs work on the main thread and hands back its result.
#include <utility>

#include "platform/dispatch/Dispatch.h"

namespace device::detail {

// Calls `f` at once on the main thread; from any other thread it is carried over and waited for.
template <class F>
auto onMain(F&& f) {
  if (dispatch::isMainThread()) return f();
  return dispatch::mainQueue()->syncResult(std::forward<F>(f));
}

// Runs `f` later on the main queue.
template <class F>
void laterOnMain(F&& f) {
  dispatch::mainQueue()->async(std::forward<F>(f));
}

}  // namespace device::detail
