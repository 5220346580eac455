#pragma once
// Opening addresses outside the app: phone calls ("tel:"), texts ("sms:") and web links. Whether an address can
// be opened is answered from a table of schemes (settable; by default web and mail links can, "tel" and "sms"
// cannot, since a desktop has no phone). Every request is recorded; an address that can be opened is handed to
// the desktop's opener when a display exists and hand-off is on.
#include <map>
#include <string>

#include "platform/device/Recorder.h"

namespace device {

class URLOpener {
 public:
  static URLOpener& shared();

  // True when the address has a scheme whose table entry is true. Unknown schemes and addresses without a
  // scheme answer false.
  bool canOpenURL(const std::string& url) const;
  // Opens the address when canOpenURL() says so; false otherwise (recorded either way, with "opened").
  bool openURL(const std::string& url);

  // Sets whether addresses of `scheme` (case-insensitive, without ":") can be opened.
  void setCanOpenScheme(const std::string& scheme, bool canOpen);
  std::map<std::string, bool> schemeTable() const;
  // Hand-off to the desktop's opener (on by default; it only happens with a display).
  void setDesktopHandoff(bool enabled);

  Recorder& recorder();
  // Back to the default table, hand-off on, empty recorder.
  void reset();

 private:
  URLOpener();
};

}  // namespace device
