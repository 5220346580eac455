// The URL table read from the network configuration: resolution, fall-back, full URLs and configuration faults.
#include <gtest/gtest.h>

#include "api/ApiException.h"
#include "api/ServiceURLManager.h"
#include "platform/foundation/Bundle.h"

namespace urltabletest {

using foundation::Json;

class UrlTableTest : public testing::Test {
 protected:
  // The configuration and the table built from it are static. The test's configuration must be
  // dropped before setUp rebuilds the table, or the next test would start with this one's
  // addresses.
  void TearDown() override {
    HttpSourceConfigReader::useConfigurationForTesting(std::nullopt);
    ServiceURLManager::setUp();
  }

  // A configuration takes effect only once setUp has read it, so the two calls belong together.
  // The module is wrapped under the name of the server it stands for.
  static void use(const Json& module) {
    HttpSourceConfigReader::useConfigurationForTesting(Json{{"HttpResources", {{"KLTHttpAPIServer", module}}}});
    ServiceURLManager::setUp();
  }

  // The key "both" stands in the class section and the common one, "shared" only in the common
  // one. KLTUserService has an empty section, and KLTClassService has none, which the fault test
  // relies on.
  static Json module() {
    return {{"BaseURL", "http://api.example.com/v1/"},
            {"Resources_Super", {{"shared", "common/shared"}, {"both", "common/both"}}},
            {"Resources_KLTMessageService",
             {{"both", "msg/both"},
              {"full", "https://cdn.example.com/x"},
              {"mentionsHttp", "docs/http-guide"},
              {"upper", "HTTP://other.example.com/y"}}},
            {"Resources_KLTUserService", Json::object()}};
  }
};

TEST_F(UrlTableTest, ResolvesClassSectionFirstThenSuperAndFullURLsAsTheyStand) {
  use(module());
  struct Case {
    const char* key;
    const char* category;
    bool full;
    const char* expected;
  } cases[] = {
      {"both", "KLTMessageService", false, "msg/both"},
      {"both", "KLTMessageService", true, "http://api.example.com/v1/msg/both"},
      {"shared", "KLTMessageService", true, "http://api.example.com/v1/common/shared"},
      {"shared", "KLTUserService", false, "common/shared"},  // an empty section still reaches the shared one
      {"full", "KLTMessageService", false, "https://cdn.example.com/x"},
      {"full", "KLTMessageService", true, "https://cdn.example.com/x"},
      {"upper", "KLTMessageService", true, "HTTP://other.example.com/y"},
      // A path that merely mentions "http" is a path, not a full URL.
      {"mentionsHttp", "KLTMessageService", true, "http://api.example.com/v1/docs/http-guide"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " for " + c.category);
    EXPECT_EQ(ServiceURLManager::urlOfKey(c.key, c.category, c.full), c.expected);
  }
  EXPECT_EQ(ServiceURLManager::baseHttpURLOfModule("KLTHttpAPIServer"), "http://api.example.com/v1/");
  // An unknown module gives no value here, unlike an unknown key in urlOfKey, which throws.
  EXPECT_EQ(ServiceURLManager::baseHttpURLOfModule("Other"), std::nullopt);
  EXPECT_EQ(ServiceURLManager::moduleOfResourcesWithName("Resources_KLTUserService"), "KLTHttpAPIServer");
  // BaseURL is a key of the module but not a resource section, so no module is found for it.
  EXPECT_EQ(ServiceURLManager::moduleOfResourcesWithName("BaseURL"), std::nullopt);
  EXPECT_EQ(ServiceURLManager::findKeyInCommonTableOfModule("shared", "KLTHttpAPIServer"), "common/shared");
}

TEST_F(UrlTableTest, UnknownKeysAndClassesWithoutSectionStopWithFatalError) {
  use(module());
  // The first pair fails because neither section has the key. The second fails although the common
  // section has it: a class without a section of its own does not fall back, while one with an
  // empty section does. The message names the key but not the class.
  for (auto [key, category] : {std::pair{"nowhere", "KLTMessageService"}, std::pair{"shared", "KLTClassService"}}) {
    try {
      ServiceURLManager::urlOfKey(key, category, true);
      ADD_FAILURE() << "no exception for " << key;
    } catch (const api::ApiException& e) {
      EXPECT_EQ(e.name(), "Fatal Error !!");
      EXPECT_EQ(e.reason(), std::string("ServiceURLManager: Not found URL key ") + key + " in config file");
    }
  }
}

TEST_F(UrlTableTest, BaseURLsMustEndWithSlash) {
  // A lone "/" is refused with the same message, so ending in a slash is not enough. The third
  // pair shows that the upload address is checked even when BaseURL is right.
  for (auto [key, value] : {std::pair{"BaseURL", "http://api.example.com"}, std::pair{"BaseURL", "/"},
                            std::pair{"BaseURLUpload", "http://up.example.com"}}) {
    SCOPED_TRACE(std::string(key) + " = " + value);
    Json m = module();
    m[key] = value;
    // The configuration is installed outside the try block, so that an exception caught below
    // comes from setUp. The helper use() would do both steps at once.
    HttpSourceConfigReader::useConfigurationForTesting(Json{{"HttpResources", {{"KLTHttpAPIServer", m}}}});
    try {
      ServiceURLManager::setUp();
      ADD_FAILURE() << "no exception";
    } catch (const api::ApiException& e) {
      EXPECT_EQ(e.name(), "NetworkConfig.plist Error !!");
      EXPECT_EQ(e.reason(), std::string("ServiceURLManager: ") + key + " value must end with '/' !!");
    }
  }
}

TEST_F(UrlTableTest, BundleFileHasEverySectionAndReaderEditsOnlyMemory) {
  HttpSourceConfigReader::useConfigurationForTesting(std::nullopt);
  ServiceURLManager::setUp();
  EXPECT_EQ(ServiceURLManager::baseHttpURLOfModule("KLTHttpAPIServer"), "http://127.0.0.1:8080/");
  for (const char* name : {"KLTUserService", "KLTMessageService", "KLTConfigService", "KLTUtilService",
                           "KLTClassService", "KLTHomeworkService", "KLTReviewService", "KLTMsgCommentService",
                           "KLTPhoneBookService", "KLTStudentService", "KLTSchoolService", "KLTBooksService",
                           "KLTTeacherService", "KLTSmsService", "KLTSystemNoticeService", "KLTFeedbacksService",
                           "KLTActivityService"}) {
    // The lookup takes the full section name, so the prefix has to be added to the class name.
    EXPECT_EQ(ServiceURLManager::moduleOfResourcesWithName(std::string("Resources_") + name), "KLTHttpAPIServer")
        << name;
  }
  // The class and teacher services share the join operation through the common section.
  EXPECT_EQ(ServiceURLManager::urlOfKey("teacherJoinClassWithId", "KLTTeacherService", false),
            ServiceURLManager::urlOfKey("teacherJoinClassWithId", "KLTClassService", false));

  // Neither "Added" nor "deeper" exists yet; setting a value creates the levels on the way to it.
  // Reading a path that is not there gives no value instead of an error.
  HttpSourceConfigReader::setValue("x", "Added.deeper.key");
  EXPECT_EQ(HttpSourceConfigReader::getValueForKeyPath("Added.deeper.key"), Json("x"));
  EXPECT_EQ(HttpSourceConfigReader::getValueForKeyPath("Missing.key"), std::nullopt);
}

}  // namespace urltabletest
