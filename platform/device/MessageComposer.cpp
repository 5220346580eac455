/*
 * Holds at most one open composition and its completion in a process-wide state under one mutex.
 * compose() stores the pair, finish() takes it out again, and complete() carries the result to the
 * main queue. Completions leave the state under the lock and are queued after its release.
 */
#include "platform/device/MessageComposer.h"

#include <mutex>

#include "platform/device/MainThread.h"

namespace device {
namespace {

struct State {
  std::mutex mutex;
  bool canSend = false;
  std::optional<Composition> open;
  MessageComposer::Completion completion;
  Recorder recorder;
};

State& state() {
  static State s;
  return s;
}

// An empty completion is allowed and queues nothing.
void complete(MessageComposer::Completion completion, ComposeResult result) {
  if (completion) detail::laterOnMain([completion = std::move(completion), result] { completion(result); });
}

}  // namespace

MessageComposer& MessageComposer::shared() {
  static MessageComposer composer;
  return composer;
}

bool MessageComposer::canSendText() const {
  std::lock_guard lock(state().mutex);
  return state().canSend;
}

void MessageComposer::setCanSendText(bool can) {
  std::lock_guard lock(state().mutex);
  state().canSend = can;
}

bool MessageComposer::compose(const std::vector<std::string>& recipients, const std::string& body,
                              Completion completion) {
  Completion replaced;
  bool hadOpen;
  {
    std::lock_guard lock(state().mutex);
    if (!state().canSend) return false;
    hadOpen = state().open.has_value();
    // Taken out before the new completion is stored; otherwise the replaced composition could not
    // be told that it was cancelled.
    replaced = std::move(state().completion);
    state().open = Composition{recipients, body};
    state().completion = std::move(completion);
  }
  state().recorder.record("compose", {{"recipients", recipients}, {"body", body}});
  if (hadOpen) complete(std::move(replaced), ComposeResult::Cancelled);
  return true;
}

std::optional<Composition> MessageComposer::current() const {
  std::lock_guard lock(state().mutex);
  return state().open;
}

bool MessageComposer::finish(ComposeResult result) {
  Completion completion;
  {
    std::lock_guard lock(state().mutex);
    if (!state().open) return false;
    state().open.reset();
    completion = std::move(state().completion);
    // A moved-from std::function has an unspecified content, so it is emptied explicitly.
    state().completion = nullptr;
  }
  state().recorder.record("finish", {{"result", static_cast<int>(result)}});
  complete(std::move(completion), result);
  return true;
}

Recorder& MessageComposer::recorder() { return state().recorder; }

void MessageComposer::reset() {
  {
    std::lock_guard lock(state().mutex);
    state().canSend = false;
    state().open.reset();
    // Dropped without a call: an open composition ends here with no result, unlike one that
    // compose() replaces.
    state().completion = nullptr;
  }
  state().recorder.clear();
}

}  // namespace device
