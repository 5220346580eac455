#pragma once
// The message-service server addresses, by recommendation number (smaller is better). The configuration's loader
// fills them, the message service connects to the first, and the current user clears them at sign-out. Any thread.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/JsonFwd.h"

class KLTMSIPManager {
 public:
  static KLTMSIPManager& shareInstance();

  // Entries {"ip": text, "recommonded": number} of the configuration's "common.ms_address"; others are skipped.
  void addServers(const foundation::Json& servers);
  // Ignored without an address; replaces an address stored under the same number.
  void addServer(const std::optional<std::string>& address, std::int64_t recommonded);
  bool hasEnabelServerAddress() const;
  // The address with the smallest number, or nothing.
  std::optional<std::string> getRecommondedIP() const;
  void clearIPs();
  std::map<std::int64_t, std::string> ips() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::int64_t, std::string> ips_;
};
