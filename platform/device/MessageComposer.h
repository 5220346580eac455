#pragma once
// Composing text messages (SMS). The desktop cannot send texts, so canSendText() is false unless a test says
// otherwise. A composition is recorded and stays open until finish() (tests, automation) ends it with a result,
// which reaches the completion on the main queue.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/device/Recorder.h"

namespace device {

enum class ComposeResult : int { Cancelled = 0, Sent = 1, Failed = 2 };

struct Composition {
  std::vector<std::string> recipients;
  std::string body;
};

class MessageComposer {
 public:
  using Completion = std::function<void(ComposeResult)>;

  static MessageComposer& shared();

  bool canSendText() const;
  void setCanSendText(bool can);

  // Opens a composition; false (nothing recorded, completion never called) when texts cannot be sent. A new
  // composition replaces one still open, which ends as cancelled.
  bool compose(const std::vector<std::string>& recipients, const std::string& body, Completion completion);
  // The open composition, if any.
  std::optional<Composition> current() const;
  // Ends the open composition with `result`; false when none is open.
  bool finish(ComposeResult result);

  Recorder& recorder();
  void reset();

 private:
  MessageComposer() = default;
};

}  // namespace device
