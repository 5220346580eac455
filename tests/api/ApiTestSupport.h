#pragma once
// The API tests' fixture: the bundle's own network configuration pointed at a fixture server, a fresh container
// holding the services, a session id the test controls, and helpers that send an operation and return what the
// server received.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/ApiHooks.h"
#include "api/ApiRegistration.h"
#include "api/KLTBaseHttpService.h"
#include "api/ServiceURLManager.h"
#include "platform/di/Container.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Json.h"
#include "platform/rx/Await.h"
#include "tests/support/FixtureServer.h"

namespace apitest {

using foundation::Json;
using Pairs = fixture::Pairs;

// The network configuration of the bundle with its base URL replaced.
inline Json bundleConfiguration(const std::string& baseURL) {
  auto config = foundation::Bundle::main().propertyListResource("NetworkConfig");
  if (!config) throw std::runtime_error("NetworkConfig.plist is missing from the bundle");
  (*config)["HttpResources"]["KLTHttpAPIServer"]["BaseURL"] = baseURL;
  return *config;
}

// Pairs sorted by name then value, so that tests compare sets of fields.
inline Pairs sorted(Pairs pairs) {
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

// The values of a signal that sent exactly `value`.
inline std::vector<Json> one(const Json& value) { return {value}; }

// A signal made from a block form: `start` gets the success and failure blocks.
inline rx::Signal<Json> fromBlocks(
    std::function<void(KLTBaseHttpService::Success, KLTBaseHttpService::Failure)> start) {
  return rx::Signal<Json>::create([start](const rx::Subscriber<Json>& s) {
    start(
        [s](const Json& reply) {
          s.sendNext(reply);
          s.sendCompleted();
        },
        [s](const foundation::Error& e) { s.sendError(e); });
  });
}

// One row of a service table: the operation sent, and what the server must receive.
struct Expected {
  std::string name;
  std::function<rx::Signal<Json>()> send;
  std::string method;
  std::string key;
  Pairs fields;  // besides session_id
};

class ApiTest : public testing::Test {
 protected:
  void SetUp() override {
    registerApiClasses();
    useConfiguration(bundleConfiguration(server.url("/")));
    api::setSessionIdProvider([this] { return sessionId; });
    api::setLogoutHandler([this] { ++logouts; });
    api::setWebBaseProvider([this] { return webBase; });
    di::Module module;
    container = di::Container::build(module);
  }

  void TearDown() override {
    api::setSessionIdProvider(nullptr);
    api::setLogoutHandler(nullptr);
    api::setWebBaseProvider(nullptr);
    HttpSourceConfigReader::useConfigurationForTesting(std::nullopt);
  }

  static void useConfiguration(const Json& configuration) {
    HttpSourceConfigReader::useConfigurationForTesting(configuration);
    ServiceURLManager::setUp();
  }

  template <class Service>
  std::shared_ptr<Service> service() {
    return container->get<Service>();
  }

  // The server path of a resource key for a service class, from the same table the services use.
  static std::string pathOf(const std::string& key, const std::string& serviceClass) {
    return "/" + ServiceURLManager::assembleURLOfKey(key, serviceClass, false);
  }

  // Answers every method on `path` with `reply`.
  void answer(const std::string& path, const Json& reply = Json{{"ok", 1}}, int status = 200) {
    server.route("*", path, fixture::Reply::json(reply, status));
  }

  // Subscribes, waits for the outcome and returns it.
  static rx::Outcome<Json> run(const rx::Signal<Json>& signal) { return rx::waitFor(signal); }

  // The fields the last request carried: the query for GET and DELETE, the form body otherwise.
  Pairs lastFields() const {
    const auto& r = server.lastRequest();
    return sorted(r.method == "GET" || r.method == "DELETE" ? r.queryItems : r.formFields);
  }

  // Sends every row and checks the method, the path of the row's key and the exact set of fields (those of the
  // row and session_id "S1"). Each reply is the smallest its operation's contract allows (the rows are about the
  // requests).
  void checkTable(const std::string& serviceClass, const std::vector<Expected>& rows) {
    for (const Expected& row : rows) {
      SCOPED_TRACE(row.name);
      const std::string path = pathOf(row.key, serviceClass);
      server.route("*", path, fixture::Reply::minimalFor(row.key));
      const std::size_t before = server.requestCount();
      auto outcome = run(row.send());
      ASSERT_TRUE(outcome.completed) << (outcome.error ? outcome.error->description : "no answer");
      ASSERT_EQ(server.requestCount(), before + 1);
      const auto& request = server.lastRequest();
      EXPECT_EQ(request.method, row.method);
      EXPECT_EQ(request.path, path);
      Pairs expected = row.fields;
      expected.emplace_back("session_id", "S1");
      EXPECT_EQ(lastFields(), sorted(expected));
    }
  }

  fixture::FixtureServer server;
  std::shared_ptr<di::Container> container;
  std::optional<std::string> sessionId = std::string("S1");
  std::optional<std::string> webBase;
  int logouts = 0;
};

}  // namespace apitest
