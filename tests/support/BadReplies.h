#pragma once
// Replies of status 200 that are no JSON object, as a captive portal, a proxy or a broken server may send them:
// an HTML page, an empty body (with and without a JSON content type), null, an array and a bare number.
#include <string>
#include <utility>
#include <vector>

#include "tests/support/FixtureServer.h"

namespace fixture {

// Each breaks the server contract on purpose.
inline std::vector<std::pair<std::string, Reply>> notJsonObjectReplies() {
  return {
      {"HTML", Reply::text("<html><body>portal</body></html>", 200, "text/html").breaksContract()},
      {"empty", Reply::empty().breaksContract()},
      {"empty JSON", Reply::text("", 200, "application/json").breaksContract()},
      {"null", Reply::json(nullptr).breaksContract()},
      {"array",
       Reply::json(nlohmann::json::array({nlohmann::json{{"session_id", "S9"}, {"phone", "13800000000"}}})).breaksContract()},
      {"number", Reply::json(7).breaksContract()},
  };
}

}  // namespace fixture
