/*
 * Routes text either to the desktop clipboard, reached on the main thread, or, without a display,
 * to a string held in the process under a mutex. The change counter sits in that same guarded
 * state for both routes, so it counts calls to setString and not what other programs copy.
 */
#include "platform/device/Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <mutex>

#include "platform/device/Display.h"
#include "platform/device/MainThread.h"

namespace device {
namespace {

struct Local {
  std::mutex mutex;
  std::optional<std::string> text;
  std::int64_t changes = 0;
};

Local& local() {
  static Local l;
  return l;
}

}  // namespace

Pasteboard& Pasteboard::general() {
  static Pasteboard board;
  return board;
}

bool Pasteboard::usesSystemClipboard() const { return detail::hasDisplay(); }

void Pasteboard::setString(const std::string& text) {
  {
    // The lock ends with this block, before the blocking hop to the main thread; otherwise a main
    // thread waiting in changeCount would deadlock with it.
    std::lock_guard lock(local().mutex);
    ++local().changes;
    if (!detail::hasDisplay()) {
      local().text = text;
      return;
    }
  }
  detail::onMain([&] { QGuiApplication::clipboard()->setText(QString::fromStdString(text)); });
}

std::optional<std::string> Pasteboard::string() const {
  if (!detail::hasDisplay()) {
    std::lock_guard lock(local().mutex);
    return local().text;
  }
  return detail::onMain([]() -> std::optional<std::string> {
    const QString text = QGuiApplication::clipboard()->text();
    if (text.isNull()) return std::nullopt;
    return text.toStdString();
  });
}

std::int64_t Pasteboard::changeCount() const {
  std::lock_guard lock(local().mutex);
  return local().changes;
}

void Pasteboard::reset() {
  std::lock_guard lock(local().mutex);
  local().text.reset();
  local().changes = 0;
}

}  // namespace device
