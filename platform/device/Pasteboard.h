#pragma once
// The general pasteboard. With a display it is the desktop's clipboard; without one (tests, offscreen runs) it
// is a pasteboard inside the process. Safe from any thread (the desktop clipboard is used on the main thread).
#include <cstdint>
#include <optional>
#include <string>

namespace device {

class Pasteboard {
 public:
  static Pasteboard& general();

  void setString(const std::string& text);
  // The text on the pasteboard; std::nullopt when it holds none.
  std::optional<std::string> string() const;
  // Counts the changes made through this object.
  std::int64_t changeCount() const;
  // True when the desktop clipboard is used.
  bool usesSystemClipboard() const;

  // Empties the in-process pasteboard and the counter (tests).
  void reset();

 private:
  Pasteboard() = default;
};

}  // namespace device
