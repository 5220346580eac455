#pragma once
// The sign-in of the benchmarks that run the app's screens: a teacher ("u1", 王芳) signs in by code through the
// local fixture server, as the tests do; and the long fixed replies the benchmarks script. For the programs of bench/
// that link the test support library.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "api/ServiceURLManager.h"
#include "contract/Contract.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/net/Http.h"
#include "platform/rx/Await.h"
#include "store/KLTMe.h"
#include "tests/support/FixtureServer.h"

namespace bench {

// The fixture server's path of a resource key of a service.
inline std::string servicePath(const std::string& key, const std::string& serviceClass) {
  std::string path = "/";
  path += ServiceURLManager::assembleURLOfKey(key, serviceClass, false);
  return path;
}

// The departures of a 200 reply `body` of the operation at `path` from the server contract, each printed in the words
// bench/run-all counts ("leaves the server contract").
inline std::vector<std::string> contractDepartures(const std::string& path, const foundation::Json& body) {
  const auto& contract = contract::Contract::shared();
  const auto* operation = contract.operationAtPath(path);
  auto departures =
      operation ? contract.checkReply(*operation, 200, body) : std::vector<std::string>{"no operation at " + path};
  for (const auto& departure : departures)
    std::fprintf(stderr, "%s: the reply leaves the server contract: %s\n", path.c_str(), departure.c_str());
  return departures;
}

// The fixed reply `body` of the operation at `path`, checked against the server contract here, once, and marked so:
// the fixture server would otherwise check it at every request, parsing a long body whole on its thread (work no real
// server does, its memory counted as this process's). Each departure is printed; `valid` turns false at the first.
inline fixture::Reply checkedReply(const std::string& path, const foundation::Json& body, bool& valid) {
  if (!contractDepartures(path, body).empty()) valid = false;
  auto reply = fixture::Reply::json(body);
  reply.offContract = true;  // checked above
  return reply;
}

// The fixture server's answers to the teacher's code sign-in.
inline void routeTeacherSignIn(fixture::FixtureServer& server) {
  using foundation::Json;
  server.route("*", servicePath("verifyAccount", "KLTUserService"),
               fixture::Reply::json(Json{{"phone", "13800000000"}, {"oid", "u1"}, {"session_id", "S1"},
                                         {"user_type", 75}, {"name", "王芳"}, {"user_status", 1}}));
  server.route("*", servicePath("api_v2_config_after_login_config", "KLTConfigService"),
               fixture::Reply::minimalFor("api_v2_config_after_login_config"));
}

// The fixture server's answers to what the teacher home asks besides the class list, all empty: a class's newer
// messages, the teacher's comments and the system notices.
inline void routeEmptyHomeQuestions(fixture::FixtureServer& server) {
  using foundation::Json;
  server.route("*", servicePath("get_clazz_messages", "KLTMessageService"),
               fixture::Reply::json(Json{{"messages", Json::array()}}));
  server.route("*", servicePath("get_user_comments", "KLTMsgCommentService"),
               fixture::Reply::json(Json{{"comments", Json::array()}}));
  server.route("*", servicePath("get_system_notices", "KLTSystemNoticeService"),
               fixture::Reply::json(Json{{"system_notices", Json::array()}}));
}

// Code sign-in of the teacher "u1" against a server that answers it (routeTeacherSignIn); false when it did not end
// within 10 s.
inline bool signInTeacher(KLTMe& me) {
  auto outcome = rx::waitFor(me.verifyLogin("13800000000", std::string("1234"), std::string("v"), std::string("e")));
  if (!outcome.completed) return false;
  return dispatch::runMainUntil([] { return net::requestsInFlight() == 0; }, std::chrono::seconds(10));
}

// Code sign-in of the teacher "u1" through the fixture server; false when it did not end within 10 s.
inline bool signInTeacher(fixture::FixtureServer& server, KLTMe& me) {
  routeTeacherSignIn(server);
  return signInTeacher(me);
}

}  // namespace bench
