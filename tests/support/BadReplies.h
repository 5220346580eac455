#pragma once
// Replies of status 200 that are no JSON object, as a captive portal, a proxy or a broken server may send them:
// an HTML page, an empty body (with and without a JSON content type), null, an array and a bare number.
#include <string>
#include <utility>
#include <vector>

#include "tests/support/FixtureServer.h"

namespace fixture {

inline std::vector<std::pair<std::string, Reply>> notJsonObjectReplies() {
  return {
      {"HTML", Reply::text("<html><body>portal</body></html>", 200, "text/html")},
      {"empty", Reply::empty()},
      {"empty JSON", Reply::text("", 200, "application/json")},
      {"null", Reply::json(nullptr)},
      {"array", Reply::json(nlohmann::json::array({nlohmann::json{{"session_id", "S9"}, {"phone", "13800000000"}}}))},
      {"number", Reply::json(7)},
  };
}

}  // namespace fixture
