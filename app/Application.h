#pragma once
// The running application as the delegate and its widgets see it.
#include <cstdint>

class Application {
 public:
  static Application& shared();

  std::int64_t applicationIconBadgeNumber() const { return badge_; }
  void setApplicationIconBadgeNumber(std::int64_t n) { badge_ = n; }

 private:
  std::int64_t badge_ = 0;
};
