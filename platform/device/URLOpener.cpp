/*
 * Decides by scheme whether an address can be opened, records each open request, and posts the
 * permitted ones to the desktop through Qt. The scheme table, hand-off switch and recorder sit in
 * one process-wide Table, which the URLOpener constructor fills by calling reset().
 */
#include "platform/device/URLOpener.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>
#include <cctype>
#include <mutex>

#include "platform/device/Display.h"
#include "platform/device/MainThread.h"

namespace device {
namespace {

struct Table {
  std::mutex mutex;
  std::map<std::string, bool> schemes;
  bool handoff = true;
  Recorder recorder;
};

Table& table() {
  static Table t;
  return t;
}

std::map<std::string, bool> defaultSchemes() {
  return {{"http", true}, {"https", true}, {"mailto", true}, {"tel", false}, {"sms", false}};
}

std::string lower(std::string s) {
  // The cast matters: std::tolower is undefined for negative char values.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The scheme of an address: the letters before the first ":" when they form a valid scheme.
std::string schemeOf(const std::string& url) {
  const auto colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return {};
  for (std::size_t i = 0; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    // Digits, "+", "-" and "." are accepted only after the first letter: "TEL:123" gives "tel",
    // while "1a:b" gives an empty string.
    const bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
    if (!ok) return {};
  }
  return lower(url.substr(0, colon));
}

}  // namespace

URLOpener::URLOpener() { reset(); }

URLOpener& URLOpener::shared() {
  static URLOpener opener;
  return opener;
}

bool URLOpener::canOpenURL(const std::string& url) const {
  const std::string scheme = schemeOf(url);
  if (scheme.empty()) return false;
  std::lock_guard lock(table().mutex);
  auto it = table().schemes.find(scheme);
  return it != table().schemes.end() && it->second;
}

bool URLOpener::openURL(const std::string& url) {
  // Must run before the lock below is taken, because canOpenURL() locks the same non-recursive
  // mutex.
  const bool can = canOpenURL(url);
  bool handoff;
  {
    std::lock_guard lock(table().mutex);
    handoff = table().handoff;
  }
  table().recorder.record("openURL", {{"url", url}, {"opened", can}});
  if (can && handoff && detail::hasDisplay()) {
    detail::laterOnMain([url] { QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); });
  }
  // Reports the table's answer, not the outcome: it is true even with hand-off disabled or no
  // display.
  return can;
}

void URLOpener::setCanOpenScheme(const std::string& scheme, bool canOpen) {
  std::lock_guard lock(table().mutex);
  // Lowercased because lookups use the lowercase scheme from schemeOf(); a key such as "Tel" would
  // never match.
  table().schemes[lower(scheme)] = canOpen;
}

std::map<std::string, bool> URLOpener::schemeTable() const {
  std::lock_guard lock(table().mutex);
  return table().schemes;
}

void URLOpener::setDesktopHandoff(bool enabled) {
  std::lock_guard lock(table().mutex);
  table().handoff = enabled;
}

Recorder& URLOpener::recorder() { return table().recorder; }

void URLOpener::reset() {
  {
    std::lock_guard lock(table().mutex);
    table().schemes = defaultSchemes();
    table().handoff = true;
  }
  table().recorder.clear();
}

}  // namespace device
