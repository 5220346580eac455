// The server configuration holder against the fixture server: every sign-in of the current user asks for the
// post-sign-in configuration, which is retried every 10 s until it arrives and then announced.
#include "BackgroundFixture.h"
#include "app/KLTAppConfig.h"
#include "platform/rx/Await.h"

namespace {

using namespace bgtest;

TEST_F(BackgroundTest, EverySignInLoadsThePostSignInConfigurationRetryingUntilItArrives) {
  const auto config = pathOf("api_v2_config_after_login_config", "KLTConfigService");
  server.route("POST", pathOf("verifyAccount", "KLTUserService"),
               fixture::Reply::json({{"session_id", "S9"}, {"phone", "139"}, {"oid", kUser}, {"user_type", 75}}));
  server.enqueue("GET", config, fixture::Reply::json({{"error", "busy"}}, 500));
  server.route("GET", config, fixture::Reply::json({{"common", {{"ms_address", {{{"ip", "10.0.0.1"}}}}}}}));
  auto holder = container->get<KLTAppConfig>();
  int arrivals = 0;
  auto sub = holder->didLoadConfig02().subscribe([&](const std::shared_ptr<KLTAppConfig>&) { ++arrivals; });
  EXPECT_FALSE(holder->config02ValueForKeyPath("common"));

  ASSERT_TRUE(rx::waitFor(me->verifyLogin(std::string("139"), std::string("1234"), std::string("v"),
                                          std::string("e")))
                  .completed);
  ASSERT_TRUE(until([&] { return requestsTo(config) == 1; }));
  settle();
  EXPECT_EQ(arrivals, 0);
  // The failed request is asked again 10 s later, not before.
  dispatch::VirtualTime::advance(9s);
  settle();
  EXPECT_EQ(requestsTo(config), 1u);
  dispatch::VirtualTime::advance(1s);
  ASSERT_TRUE(until([&] { return arrivals == 1; }));
  EXPECT_EQ(requestsTo(config), 2u);
  EXPECT_EQ(holder->config02ValueForKeyPath("common.ms_address"), Json::array({{{"ip", "10.0.0.1"}}}));

  // The next sign-in asks again.
  ASSERT_TRUE(rx::waitFor(me->verifyLogin(std::string("139"), std::string("5678"), std::string("v"),
                                          std::string("e")))
                  .completed);
  ASSERT_TRUE(until([&] { return arrivals == 2; }));
  EXPECT_EQ(requestsTo(config), 3u);
  sub.dispose();
}

}  // namespace
