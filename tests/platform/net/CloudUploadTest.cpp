// The cloud-store upload client against the fixture server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/dispatch/Dispatch.h"
#include "platform/net/CloudUpload.h"
#include "tests/platform/net/NetTestSupport.h"
#include "tests/support/FixtureServer.h"

namespace clouduploadtest {

using fixture::FixtureServer;
using fixture::Reply;

// Runs an uploader against a local server. The server is declared first because the uploader's
// initializer asks it for its address, and members are built in order of declaration.
class CloudUploadTest : public testing::Test {
 protected:
  FixtureServer server;
  net::CloudUploader uploader{server.url("/upload")};

  // Turns the callback interface into a plain call: starts the upload, runs the main thread's work
  // until the completion callback has set `result`, then returns it. `percents` may be null when a
  // test has no interest in progress.
  net::CloudUploadResult upload(foundation::Bytes data, std::string key, std::vector<double>* percents = nullptr) {
    std::optional<net::CloudUploadResult> result;
    uploader.upload(
        std::move(data), std::move(key), "tok:en=1",
        [percents](const std::string&, double p) {
          if (percents) percents->push_back(p);
        },
        [&](net::CloudUploadResult r) {
          // Completion must arrive on the main thread, the one that waits below; this is why
          // `result` needs no lock.
          EXPECT_TRUE(dispatch::isMainThread());
          result = std::move(r);
        });
    EXPECT_TRUE(dispatch::runMainUntil([&] { return result.has_value(); }));
    // If the wait ends without a result, the expectation above has already failed and the test
    // goes on with a default result instead of reading an empty optional.
    return result.value_or(net::CloudUploadResult{});
  }
};

TEST_F(CloudUploadTest, UploadsTokenKeyAndFileAndHandsBackTheReply) {
  server.route("POST", "/upload", Reply::json({{"hash", "Fh8x"}, {"key", "img/abc.jpg"}}));
  std::string jpeg(100'000, '\0');
  // 13 is odd, so the low byte runs through all 256 values before it repeats. The file thus holds
  // zero bytes and line breaks, which must pass unchanged through the multipart body.
  for (std::size_t i = 0; i < jpeg.size(); ++i) jpeg[i] = static_cast<char>(i * 13);
  std::vector<double> percents;
  const auto result = upload(foundation::Bytes(jpeg.begin(), jpeg.end()), "img/abc.jpg", &percents);
  ASSERT_TRUE(result.ok()) << result.error->description;
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(result.key, "img/abc.jpg");
  EXPECT_EQ(result.reply, (foundation::Json{{"hash", "Fh8x"}, {"key", "img/abc.jpg"}}));

  const auto& request = server.lastRequest();
  // Stops the test on a wrong count, since the parts are then read by index; token, key and file
  // are expected in that order.
  ASSERT_EQ(request.parts.size(), 3u);
  EXPECT_EQ(request.parts[0].name, "token");
  EXPECT_EQ(request.parts[0].data, "tok:en=1");
  EXPECT_EQ(request.parts[1].name, "key");
  EXPECT_EQ(request.parts[1].data, "img/abc.jpg");
  EXPECT_EQ(request.parts[2].name, "file");
  EXPECT_TRUE(request.parts[2].fileName.has_value());
  EXPECT_EQ(request.parts[2].data, jpeg);

  ASSERT_FALSE(percents.empty());
  // The values are fractions, not percentages: the last must be exactly 1.0, and each lies between
  // 0 and 1.
  EXPECT_DOUBLE_EQ(percents.back(), 1.0);
  for (double p : percents) EXPECT_TRUE(p >= 0.0 && p <= 1.0);
}

TEST_F(CloudUploadTest, EmptyKeySendsNoKeyField) {
  server.route("POST", "/upload", Reply::json({{"hash", "h"}, {"key", "Fh8x"}}));
  const auto result = upload(nettest::bytes("x"), "");
  ASSERT_TRUE(result.ok());
  // The field must be absent altogether, not present with an empty value.
  EXPECT_EQ(server.lastRequest().part("key"), nullptr);
  EXPECT_NE(server.lastRequest().part("file"), nullptr);
}

TEST_F(CloudUploadTest, RefusalsAndUnusableRepliesFailWithStatusAndText) {
  struct Case {
    const char* name;
    Reply reply;
    int status;
    // A piece of the expected error description. An empty text matches any description, so the
    // truncated reply is checked only for its error, status and key.
    std::string text;
  };
  const Case cases[] = {
      {"expired token", Reply::json({{"error", "expired token"}}, 401), 401, "expired token"},
      {"server error without text", Reply::text("oops", 500).breaksContract(), 500, "500"},
      {"200 that is not the store", Reply::text("<html>portal</html>", 200, "text/html").breaksContract(), 200,
       "not usable"},
      {"200 with a truncated body", Reply::truncated(R"({"hash":"abcdef","key":"k1"})"), 200, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.enqueue("POST", "/upload", c.reply);
    const auto result = upload(nettest::bytes("data"), "k1");
    EXPECT_FALSE(result.ok());
    ASSERT_TRUE(result.error.has_value());
    // The status is that of the server's reply even when the body is the problem, so a failed
    // upload can carry 200; callers have to look at ok() and not at the status.
    EXPECT_EQ(result.status, c.status);
    // The requested key is handed back on failure as well, although most of these replies do not
    // contain it.
    EXPECT_EQ(result.key, "k1");
    EXPECT_THAT(result.error->description, testing::HasSubstr(c.text));
  }
}

TEST_F(CloudUploadTest, NoDataFailsAtOnceWithoutARequest) {
  const auto result = upload({}, "k");
  ASSERT_TRUE(result.error.has_value());
  EXPECT_EQ(result.error->code, static_cast<std::int64_t>(net::ErrorCode::NoData));
  // Zero means that no reply was ever received.
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.key, "k");
  EXPECT_EQ(server.requestCount(), 0u);
  // Counted apart from requests, because a connection could be opened without a request being sent
  // over it.
  EXPECT_EQ(server.connectionCount(), 0u);
}

}  // namespace clouduploadtest
