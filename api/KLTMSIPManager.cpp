/*
 * Keeps one process-wide map from recommendation number to server address. addServers filters a
 * configuration array and feeds addServer, and since std::map is ordered by key, the preferred
 * address is the first element. Every access to the map takes the mutex.
 */
#include "api/KLTMSIPManager.h"

#include <cstdlib>

#include "platform/foundation/Json.h"

KLTMSIPManager& KLTMSIPManager::shareInstance() {
  // A function-local static is built once, on first use, even when several threads arrive
  // together.
  static KLTMSIPManager instance;
  return instance;
}

void KLTMSIPManager::addServers(const foundation::Json& servers) {
  if (!servers.is_array()) return;
  for (const auto& entry : servers) {
    if (!entry.is_object()) continue;
    std::optional<std::string> ip;
    if (auto it = entry.find("ip"); it != entry.end() && it->is_string()) ip = it->get<std::string>();
    // An entry without a usable number counts as 0 and so comes ahead of positive ones. As text,
    // "12" gives 12 and "abc" gives 0.
    std::int64_t recommonded = 0;
    if (auto it = entry.find("recommonded"); it != entry.end()) {
      if (it->is_number()) {
        recommonded = it->get<std::int64_t>();
      } else if (it->is_string()) {
        recommonded = std::strtoll(it->get<std::string>().c_str(), nullptr, 10);
      }
    }
    addServer(ip, recommonded);
  }
}

void KLTMSIPManager::addServer(const std::optional<std::string>& address, std::int64_t recommonded) {
  if (!address) return;
  std::lock_guard lock(mutex_);
  ips_[recommonded] = *address;
}

bool KLTMSIPManager::hasEnabelServerAddress() const {
  std::lock_guard lock(mutex_);
  return !ips_.empty();
}

std::optional<std::string> KLTMSIPManager::getRecommondedIP() const {
  std::lock_guard lock(mutex_);
  if (ips_.empty()) return std::nullopt;
  // With addresses stored under 3 and 1, this is the one under 1. It is returned as a copy, so it
  // stays valid after clearIPs.
  return ips_.begin()->second;
}

void KLTMSIPManager::clearIPs() {
  std::lock_guard lock(mutex_);
  ips_.clear();
}

std::map<std::int64_t, std::string> KLTMSIPManager::ips() const {
  std::lock_guard lock(mutex_);
  return ips_;
}
