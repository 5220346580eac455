// The HTTP client against the fixture server: verbs, queries, form bodies, headers, statuses, bad replies,
// multipart uploads, downloads, cancellation and threads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <random>
#include <span>
#include <thread>

#include "platform/dispatch/Dispatch.h"
#include "platform/net/Http.h"
#include "platform/net/Reachability.h"
#include "platform/net/Transport.h"
#include "tests/platform/net/NetTestSupport.h"
#include "sandbox/wire/WireCodec.h"
#include "tests/support/FixtureServer.h"

namespace httptest {

using namespace nettest;
using fixture::FixtureServer;
using fixture::Reply;
using net::ErrorCode;

// Every character here means something in a URL or a form: left bare, `&b=c` would split off a
// second field, `+` would read back as a space and `#` would cut the URL short. The Chinese text
// adds bytes that must travel as UTF-8. The multipart test uses it too, where it must arrive with
// no escaping at all.
const std::string kAwkward = "中文 a&b=c+d#e%f/?";

// GoogleTest builds a new fixture for each test, so routes, queued replies and the request count
// start empty. The order of the two members matters: the session's configuration reads
// `server.url()`, so the server has to be constructed first, and it is destroyed last.
class HttpTest : public testing::Test {
 protected:
  FixtureServer server;
  net::Session session{net::SessionConfig{server.url(), {}, std::chrono::milliseconds(10'000)}};
};

TEST_F(HttpTest, EachVerbSendsItsQueryOrFormFieldsIntact) {
  // The `*` route answers whatever the verb, so one route serves all four cases.
  server.route("*", "/items", Reply::json({{"ok", true}}));
  // The names are deliberately out of alphabetical order, so a sorted map anywhere on the way
  // would show up as a changed order. The last field has no value, and must still arrive as a pair
  // rather than be dropped.
  const net::Fields fields = {{"name", kAwkward}, {"z", "1"}, {"a", "2"}, {"empty", ""}};
  struct Case {
    net::Method method;
    bool form;
  };
  for (const Case& c : {Case{net::Method::Get, false}, Case{net::Method::Delete, false}, Case{net::Method::Post, true},
                        Case{net::Method::Put, true}}) {
    SCOPED_TRACE(net::methodName(c.method));
    net::Request request;
    request.method = c.method;
    request.url = "items";  // relative to the session's base URL
    // Get and Delete carry the fields in the query, Post and Put in a form body. The checks at the
    // end of the loop make sure that the other place stays empty, so fields sent twice would fail
    // too.
    if (c.form) request.body = net::Body::form(fields);
    else request.query = fields;
    const net::Response response = fetch(session, request);
    ASSERT_TRUE(response.ok()) << errorText(response);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.bodyText(), R"({"ok":true})");

    const auto& recorded = server.lastRequest();
    EXPECT_EQ(recorded.method, net::methodName(c.method));
    EXPECT_EQ(recorded.path, "/items");
    // Order, empty values and every awkward character survive the trip.
    EXPECT_EQ(c.form ? recorded.formFields : recorded.queryItems, fields);
    if (c.form) {
      EXPECT_EQ(recorded.header("Content-Type"), "application/x-www-form-urlencoded");
      EXPECT_TRUE(recorded.query.empty());
    } else {
      EXPECT_TRUE(recorded.body.empty());
    }
  }
}

TEST_F(HttpTest, UrlTextIsSentAsGivenAndOnlyUnsendableCharactersAreEncoded) {
  server.route("GET", "/search", Reply::empty());
  struct Case {
    std::string url;
    std::string target;
  };
  const Case cases[] = {
      // Escapes already present stay as they are; & and = split pairs because the caller left them bare.
      {"/search?q=a%20b&x=%E4%B8%AD&plus=a+b", "/search?q=a%20b&x=%E4%B8%AD&plus=a+b"},
      {"/search?a=1&b=2=3", "/search?a=1&b=2=3"},
      // A space and Chinese text cannot stand in a URL: they go out percent-encoded as UTF-8, once.
      {"/search?q=a b&x=中", "/search?q=a%20b&x=%E4%B8%AD"},
      {"/search", "/search"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const net::Response response = fetch(session, get(server.url(c.url)));
    ASSERT_TRUE(response.ok()) << errorText(response);
    // The comparison uses the raw target, not the decoded query items: once decoded, `a+b` and
    // `a%20b` are the same text, and a rewritten escape would go unseen.
    EXPECT_EQ(server.lastRequest().target, c.target);
  }
}

TEST_F(HttpTest, RelativeUrlsResolveUnderTheBaseUrlAsAFolder) {
  server.route("GET", "/api/users/5", Reply::empty());
  // The base has no trailing slash. Under the usual URL rules `users/5` would then replace the
  // last segment and give `/users/5`; the session treats the base as a folder, so the result is
  // `/api/users/5`.
  net::Session api(net::SessionConfig{server.url("/api"), {}});
  EXPECT_TRUE(fetch(api, get("users/5")).ok());
  EXPECT_EQ(server.lastRequest().target, "/api/users/5");
  // An absolute URL ignores the base.
  server.route("GET", "/elsewhere", Reply::empty());
  EXPECT_TRUE(fetch(api, get(server.url("/elsewhere"))).ok());
  EXPECT_EQ(server.lastRequest().path, "/elsewhere");
}

TEST_F(HttpTest, SessionAndRequestHeadersAreSentAndRequestHeadersWin) {
  server.route("GET", "/h", Reply::text("hi").withHeader("X-Reply", "yes"));
  net::Session withHeaders(net::SessionConfig{
      server.url(), {{"Accept", "application/json"}, {"User-Agent", "iOS/17.0/iPhone/1.0/WIFI"}, {"X-Trace", "s"}}});
  net::Request request = get("/h");
  // `x-trace` differs from the session's `X-Trace` only in case, and header names ignore case.
  // Both name one header, so the server must see the request's `r` and not the session's `s`.
  // Headers that the request does not name, such as Accept, still come from the session.
  request.headers = {{"x-trace", "r"}, {"X-Extra", "中文"}};
  const net::Response response = fetch(withHeaders, request);
  ASSERT_TRUE(response.ok()) << errorText(response);
  const auto& recorded = server.lastRequest();
  EXPECT_EQ(recorded.header("Accept"), "application/json");
  EXPECT_EQ(recorded.header("User-Agent"), "iOS/17.0/iPhone/1.0/WIFI");
  EXPECT_EQ(recorded.header("X-Trace"), "r");
  EXPECT_EQ(recorded.header("X-Extra"), "中文");
  EXPECT_EQ(response.header("x-reply"), "yes");
  EXPECT_EQ(response.header("Content-Type"), "text/plain; charset=utf-8");
}

TEST_F(HttpTest, ErrorStatusesFailButKeepStatusHeadersAndBody) {
  struct Case {
    int status;
    Reply reply;
  };
  const Case cases[] = {
      {400, Reply::json({{"error", "bad params"}}, 400)},
      {401, Reply::json({{"error", "session expired"}}, 401)},
      {404, Reply::text("<html>missing</html>", 404, "text/html")},
      {500, Reply::text("boom", 500)},
      {503, Reply::empty(503)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // A queued reply is used up by one request, so each case gets its own reply on the same path
    // and nothing carries over to the next.
    server.enqueue("POST", "/fail", c.reply);
    net::Request request;
    request.method = net::Method::Post;
    request.url = "/fail";
    request.body = net::Body::form({{"a", "1"}});
    const net::Response response = fetch(session, request);
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(errorCode(response), ErrorCode::BadStatus);
    EXPECT_EQ(response.error->domain, net::kErrorDomain);
    EXPECT_THAT(response.error->description, testing::HasSubstr(std::to_string(c.status)));
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.bodyText(), c.reply.body);
    // The status is expected in three places: the response, the error's description and its
    // `userInfo`. The default of 0 matches no case, so a missing key fails the check instead of
    // passing quietly.
    EXPECT_EQ(response.error->userInfo.value("status", 0), c.status);
  }
}

TEST_F(HttpTest, NonJsonAndEmptyRepliesArriveRawAndParseJsonSaysWhy) {
  // The three replies go out in the order they were queued: the text to the first fetch, then the
  // empty 200 and the empty 204 to the two passes of the loop below.
  server.enqueue("GET", "/raw", Reply::text("not json at all"));
  server.enqueue("GET", "/raw", Reply::empty(200));
  server.enqueue("GET", "/raw", Reply::empty(204));
  const net::Response text = fetch(session, get("/raw"));
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text.bodyText(), "not json at all");
  std::string why;
  EXPECT_FALSE(net::parseJsonObject(text.body, &why));
  EXPECT_THAT(why, testing::HasSubstr("not valid JSON"));

  for (int status : {200, 204}) {
    const net::Response empty = fetch(session, get("/raw"));
    ASSERT_TRUE(empty.ok()) << errorText(empty);
    EXPECT_EQ(empty.status, status);
    EXPECT_TRUE(empty.body.empty());
    // An empty body is a success for the exchange and a failure only for the parser. `why` still
    // holds the "not valid JSON" reason from above on the first pass, so finding "empty" in it
    // shows that the parser replaces the old reason.
    EXPECT_FALSE(net::parseJsonObject(empty.body, &why));
    EXPECT_THAT(why, testing::HasSubstr("empty"));
  }
}

TEST(ParseJson, AcceptsObjectsAndRefusesEverythingElseWithAReason) {
  // `json` is the verdict expected of parseJson and `object` the one expected of parseJsonObject:
  // `42` is valid JSON but no object, so the two differ. `why` is a part of the reason
  // parseJsonObject gives, and is compared only when that function refuses.
  struct Case {
    std::string body;
    bool json;
    bool object;
    std::string why;
  };
  // A hundred thousand open brackets would take a recursive parser one call deeper for each,
  // enough to exhaust a stack. The parser has to refuse by depth instead, and the last case shows
  // that brackets inside a string do not count towards it.
  const std::string deep(100'000, '[');
  const Case cases[] = {
      {R"({"a":1,"b":[true,null]})", true, true, ""},
      {" \r\n{\"中\":\"文\"}\n", true, true, ""},
      {"[1,2]", true, false, "not an object"},
      {"42", true, false, "not an object"},
      {"", false, false, "empty"},
      {" \n\t ", false, false, "empty"},
      {"<html>", false, false, "not valid JSON"},
      {"{\"a\":1} trailing", false, false, "not valid JSON"},
      {"{\"a\":", false, false, "not valid JSON"},
      {"{\"a\":\"\xff\xfe\"}", false, false, "not valid JSON"},
      {deep, false, false, "deeper"},
      {"{\"s\":\"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\"}", true, true, ""},  // brackets inside a string
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 40));
    const foundation::Bytes body = bytes(c.body);
    std::string why;
    EXPECT_EQ(net::parseJson(body, &why).has_value(), c.json);
    // Cleared so that the reason checked below comes from parseJsonObject and is not left over
    // from parseJson.
    why.clear();
    EXPECT_EQ(net::parseJsonObject(body, &why).has_value(), c.object);
    if (!c.object) {
      EXPECT_THAT(why, testing::HasSubstr(c.why));
    }
  }
  // A large but sane document parses.
  foundation::Json big = foundation::Json::object();
  // Twenty thousand values of 50 characters make more than a megabyte at a depth of one: nesting
  // is what the parser limits here, not this much length.
  for (int i = 0; i < 20'000; ++i) big["k" + std::to_string(i)] = std::string(50, 'x');
  EXPECT_TRUE(net::parseJsonObject(bytes(big.dump())));
}

TEST_F(HttpTest, ServerThatDropsTheConnectionFailsWithConnectionLost) {
  server.route("GET", "/drop", Reply::drop());
  server.route("GET", "/half", Reply::truncated(std::string(2000, 'x')));

  const net::Response dropped = fetch(session, get("/drop"));
  ASSERT_FALSE(dropped.ok());
  EXPECT_EQ(errorCode(dropped), ErrorCode::ConnectionLost) << errorText(dropped);
  EXPECT_EQ(dropped.status, 0);

  // Unlike the dropped connection, this one breaks after the status line, so the response carries
  // 200 and an error together. A caller therefore has to ask `ok()`; the status alone does not
  // tell whether the body is whole.
  const net::Response half = fetch(session, get("/half"));
  ASSERT_FALSE(half.ok());
  EXPECT_EQ(errorCode(half), ErrorCode::ConnectionLost) << errorText(half);
  EXPECT_EQ(half.status, 200);  // the head had arrived
}

TEST_F(HttpTest, ClosedPortFailsWithCannotConnectOrNotConnectedWithoutANetwork) {
  // The URL, with its port, is taken while the server still listens. Once it is closed nothing
  // accepts connections there, so the connection is refused.
  const std::string url = server.url("/gone");
  server.close();
  const net::Response response = fetch(session, get(url));
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(errorCode(response), ErrorCode::CannotConnect) << errorText(response);
  EXPECT_EQ(response.status, 0);

  // While the network is known to be unreachable, a failed exchange is reported as no network.
  net::Reachability::setNetworkStatus(net::ReachabilityStatus::NotReachable);
  const net::Response offline = fetch(session, get(url));
  net::Reachability::setNetworkStatus(net::ReachabilityStatus::ReachableViaWiFi);
  ASSERT_FALSE(offline.ok());
  EXPECT_EQ(errorCode(offline), ErrorCode::NotConnected) << errorText(offline);
}

TEST_F(HttpTest, ReplyOverTheBodyLimitFailsWithTooLarge) {
  server.route("GET", "/big", Reply::text(std::string(5000, 'x')));
  server.route("GET", "/small", Reply::text(std::string(1000, 'x')));
  // The last value is the body limit in bytes, and it is inclusive: 1000 bytes pass under a limit
  // of 1000, while 5000 fail with an error whose description names the limit.
  net::Session limited(net::SessionConfig{server.url(), {}, std::chrono::milliseconds(10'000), 1000});
  const net::Response big = fetch(limited, get("/big"));
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(errorCode(big), ErrorCode::TooLarge);
  EXPECT_THAT(big.error->description, testing::HasSubstr("1000"));
  EXPECT_TRUE(fetch(limited, get("/small")).ok());
}

// A JSON reply of `count` records, long enough to go compressed.
nlohmann::json longReply(int count) {
  nlohmann::json list = nlohmann::json::array();
  for (int i = 0; i < count; ++i) list.push_back({{"oid", "c" + std::to_string(i)}, {"clazz_name", "三年级" + std::to_string(i) + "班"}});
  return {{"clazzs", list}};
}

TEST_F(HttpTest, LongTextRepliesComeGzippedAndArriveInflatedWithinTheBodyLimit) {
  const nlohmann::json reply = longReply(300);
  const std::string text = reply.dump();
  server.route("GET", "/long", Reply::json(reply));
  server.route("GET", "/gone", Reply::json(longReply(100), 404));
  const net::Response response = fetch(session, get("/long"));
  ASSERT_TRUE(response.ok()) << errorText(response);
  EXPECT_EQ(server.lastRequest().header("Accept-Encoding"), "gzip");
  EXPECT_EQ(response.header("Content-Encoding"), "gzip");
  // Content-Length counts the bytes on the wire. The records repeat the same keys and differ in
  // little but their number, so gzip brings them below a quarter of the text.
  EXPECT_LT(std::stoll(response.header("Content-Length").value_or("0")), static_cast<long long>(text.size() / 4));
  EXPECT_EQ(response.bodyText(), text);

  // An error reply's body is read too.
  const net::Response gone = fetch(session, get("/gone"));
  EXPECT_EQ(errorCode(gone), ErrorCode::BadStatus);
  EXPECT_EQ(gone.bodyText(), longReply(100).dump());

  // The limit holds for the body as inflated, not as sent.
  for (const auto& [limit, fits] : {std::pair{text.size(), true}, std::pair{text.size() - 1, false}}) {
    net::Session limited(net::SessionConfig{server.url(), {}, std::chrono::milliseconds(10'000),
                                            static_cast<std::int64_t>(limit)});
    const net::Response limitedResponse = fetch(limited, get("/long"));
    if (fits) EXPECT_EQ(limitedResponse.bodyText(), text) << errorText(limitedResponse);
    else EXPECT_EQ(errorCode(limitedResponse), ErrorCode::TooLarge);
  }
}

// A reader of a body as it arrives gets the body as sent, in order, at most 64 KiB at a time (a long body that came
// all at once included), all before the completion, which still brings the whole body, unless the reader keeps it.
TEST_F(HttpTest, ABodyReaderGetsTheBodyAsSentInSlicesAndTheCompletionStillHasItWhole) {
  // The reader stores the coding announced by `begin` and appends each piece to `got`. It has to
  // copy the bytes, since a span owns nothing. `keepsBody` tells the client whether the reader is
  // to be the body's only holder. The mutex guards these fields between the callbacks and the
  // test, which takes it before reading them.
  struct Recorder : net::BodyReader {
    explicit Recorder(bool keeps) : keeps(keeps) {}
    bool keepsBody() const override { return keeps; }
    const bool keeps;
    std::mutex mutex;
    std::string coding;
    foundation::Bytes got;
    std::size_t pieces = 0, largest = 0;
    void begin(const std::string& contentCoding, const net::Headers&) override {
      std::lock_guard lock(mutex);
      coding = contentCoding;
    }
    void piece(std::span<const std::uint8_t> bytes) override {
      std::lock_guard lock(mutex);
      got.insert(got.end(), bytes.begin(), bytes.end());
      ++pieces;
      largest = std::max(largest, bytes.size());
    }
  };
  // Text that gzip barely shrinks, so that the body as sent is several slices long.
  std::mt19937 random(3);
  // Sixteen equally likely digits carry 4 bits of information in each 8-bit character, so gzip can
  // bring 600 KiB down to about 300 KiB at best, which is still close to five slices of 64 KiB.
  // The fixed seed gives the same text on every run.
  std::string text(600 * 1024, ' ');
  for (auto& c : text) c = "0123456789abcdef"[random() % 16];
  server.route("GET", "/long", Reply::text(text));
  for (const bool keeps : {false, true}) {
    SCOPED_TRACE(keeps ? "a reader that keeps the body" : "a reader that does not");
    auto reader = std::make_shared<Recorder>(keeps);
    auto request = get("/long");
    // With the body kept encoded, both the pieces and `response.body` are the gzip bytes, so they
    // can be compared directly. The text comes back only with the decodeBody call at the end of
    // the loop.
    request.keepsBodyEncoded = true;
    request.bodyReader = reader;
    net::Response response = fetch(session, std::move(request));
    ASSERT_TRUE(response.ok()) << errorText(response);
    std::lock_guard lock(reader->mutex);
    EXPECT_EQ(reader->coding, "gzip");
    EXPECT_GT(reader->pieces, 1u);
    EXPECT_LE(reader->largest, 64u * 1024);
    if (keeps) {
      EXPECT_TRUE(response.body.empty()) << "the body is the reader's alone";
      // When the reader keeps the body, the response arrives without one. The collected pieces are
      // put in its place so that decodeBody can inflate them, which proves that they make up the
      // complete gzip stream in the right order.
      response.body = reader->got;
    }
    EXPECT_TRUE(reader->got == response.body) << "the pieces, in order, are the body as sent";
    ASSERT_TRUE(net::decodeBody(response));
    EXPECT_EQ(response.bodyText(), text);
  }
}

TEST_F(HttpTest, ABodyInAnUnknownOrDamagedCodingFailsAsUndecodable) {
  const std::string text = longReply(50).dump();
  const std::string packed = wire::gzip(text);
  const wire::Bytes zlib = wire::compress(wire::bytesOf(text));
  // `readable` is the outcome expected both when the client inflates the body and when the caller
  // does. The two members split the text at byte 100 and must join up again without a gap. The cut
  // body loses 12 bytes: the 8-byte gzip trailer and the last 4 bytes of compressed data, so the
  // stream has no proper end.
  struct Case {
    const char* name;
    std::string body;
    const char* coding;
    bool readable;
  } cases[] = {
      {"gzip", packed, "gzip", true},
      // Members one after the other are one gzip body, as every HTTP client reads it.
      {"gzip of two members", wire::gzip(text.substr(0, 100)) + wire::gzip(text.substr(100)), "gzip", true},
      {"gzip whose second member is damaged", packed + "\x1f\x8b\x08\x00" + std::string(40, 'x'), "gzip", false},
      {"deflate as a zlib stream", std::string(zlib.begin(), zlib.end()), "deflate", true},
      {"identity", text, "identity", true},
      {"damaged gzip", "\x1f\x8b\x08\x00" + std::string(40, 'x'), "gzip", false},
      {"cut gzip", packed.substr(0, packed.size() - 12), "gzip", false},
      {"an unknown coding", text, "br", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.enqueue("GET", "/coded",
                   Reply::text(c.body, 200, "application/json").withHeader("Content-Encoding", c.coding));
    const net::Response response = fetch(session, get("/coded"));
    if (c.readable) {
      ASSERT_TRUE(response.ok()) << errorText(response);
      EXPECT_EQ(response.bodyText(), text);
    } else {
      EXPECT_EQ(errorCode(response), ErrorCode::CannotDecodeContent) << errorText(response);
      // The exchange itself went well, so the status stays 200; only the error tells that the body
      // could not be decoded.
      EXPECT_EQ(response.status, 200);
    }
    // Kept as sent, the body parses as it inflates, or decodes to the same failure.
    net::Request keeping = get("/coded");
    keeping.keepsBodyEncoded = true;
    // The first fetch used up its queued reply, so the same one is queued again for the request
    // that keeps the body encoded.
    server.enqueue("GET", "/coded",
                   Reply::text(c.body, 200, "application/json").withHeader("Content-Encoding", c.coding));
    net::Response kept = fetch(session, keeping);
    EXPECT_EQ(server.lastRequest().header("Accept-Encoding"), "gzip");
    // This has to come before decodeBody, which replaces the body in place: parseJsonBody is meant
    // to meet the bytes still encoded and inflate them itself. It is skipped if the fetch has
    // already failed, which the test allows for a body the client cannot decode.
    if (kept.ok()) {
      EXPECT_EQ(net::parseJsonBody(kept).has_value(), c.readable);
    }
    // The failure may come from the fetch or from decodeBody, which is called only after a
    // successful fetch and records its error in the response. By either way the caller ends up
    // with CannotDecodeContent.
    const bool decodes = kept.ok() && net::decodeBody(kept);
    EXPECT_EQ(decodes, c.readable);
    if (c.readable) EXPECT_EQ(kept.bodyText(), text);
    else EXPECT_EQ(errorCode(kept), ErrorCode::CannotDecodeContent) << errorText(kept);
  }
  // A failing status comes decoded, as any reply does.
  server.route("GET", "/gone", Reply::json(longReply(100), 404));
  net::Request keeping = get("/gone");
  keeping.keepsBodyEncoded = true;
  const net::Response gone = fetch(session, keeping);
  EXPECT_EQ(errorCode(gone), ErrorCode::BadStatus);
  EXPECT_TRUE(gone.contentCoding.empty());
  EXPECT_EQ(gone.bodyText(), longReply(100).dump());
}

// The peak resident memory of the process since it was last reset, in KiB.
std::size_t peakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6));
  return 0;
}

TEST_F(HttpTest, AGzipTrailersClaimedLengthMakesNoRoomBeforeAnythingIsInflated) {
  // 64 KB of data that does not compress, whose gzip trailer claims 60 MB and whose stream is damaged after its
  // header: the reply fails as undecodable without room made (and zeroed) for what the trailer claims.
  std::string noise(64 * 1024, '\0');
  std::uint32_t state = 12345;
  // A simple generator whose unsigned arithmetic wraps at 32 bits. The shift takes the top byte,
  // because the low bits of such a generator repeat after short cycles and would give gzip
  // something to compress. The fixed start makes the noise the same each time.
  for (char& c : noise) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  std::string packed = wire::gzip(noise);
  const std::uint32_t claimed = 60u * 1024 * 1024;
  // The last four bytes of a gzip stream hold the uncompressed length, lowest byte first. 60 MiB
  // is 0x03C00000, so the bytes written are 00, 00, C0 and 03.
  for (int i = 0; i < 4; ++i) packed[packed.size() - 4 + i] = static_cast<char>(claimed >> (8 * i));
  // A plain gzip header takes ten bytes, so offset 12 lies in the compressed data. The header
  // still reads as valid, and the damage is met only once inflating has begun.
  packed[12] = static_cast<char>(packed[12] ^ 0x5a);
  server.route("GET", "/claims", Reply::text(packed, 200, "application/json").withHeader("Content-Encoding", "gzip"));
  // The temporary stream closes at the end of this statement, so the reset has reached the kernel
  // before the peak is read on the next line.
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from what is resident now
  const std::size_t before = peakResidentKiB();
  // The limit of 64 MiB lies above the claimed 60 MiB. With a lower one, the claim alone could end
  // the request as too large, and the test would say nothing about memory set aside for it.
  net::Session limited(net::SessionConfig{server.url(), {}, std::chrono::milliseconds(10'000), 64 * 1024 * 1024});
  const net::Response response = fetch(limited, get("/claims"));
  EXPECT_EQ(errorCode(response), ErrorCode::CannotDecodeContent) << errorText(response);
  // 24 MiB leaves room for what an ordinary request needs, yet is far below the 60 MiB that would
  // become resident if the claimed length were allocated and zeroed.
  EXPECT_LT(peakResidentKiB() - before, 24u * 1024) << "KiB made resident by one 64 KB reply";
}

TEST_F(HttpTest, ACallersOwnAcceptEncodingGetsTheBytesAsSentAndADownloadItsContent) {
  const std::string text = longReply(100).dump();
  server.route("GET", "/long", Reply::text(text, 200, "application/json"));
  net::Request asking = get("/long");
  // The client sends this same value by itself, as the test of long replies shows. What differs is
  // who asked: here the caller named the coding, so the body is handed over still packed and the
  // caller has to inflate it.
  asking.headers = {{"Accept-Encoding", "gzip"}};
  const net::Response packed = fetch(session, asking);
  ASSERT_TRUE(packed.ok()) << errorText(packed);
  EXPECT_EQ(packed.header("Content-Encoding"), "gzip");
  const auto inflated = wire::inflate(packed.body);
  ASSERT_TRUE(inflated);
  EXPECT_EQ(wire::textOf(*inflated), text);
  // Asking to keep the body encoded changes nothing for a caller that named its own coding.
  asking.keepsBodyEncoded = true;
  const net::Response asSent = fetch(session, asking);
  // An empty `contentCoding` does not mean plain text here: the body is still gzip, as the next
  // check shows. The coding can be read only from the Content-Encoding header.
  EXPECT_TRUE(asSent.contentCoding.empty());
  EXPECT_EQ(asSent.body, packed.body);

  TempDir dir;
  for (const bool keepsBodyEncoded : {false, true}) {
    SCOPED_TRACE(keepsBodyEncoded);
    net::Request download = get("/long");
    download.downloadPath = dir.file("long.json");
    download.keepsBodyEncoded = keepsBodyEncoded;  // no effect on a download
    ASSERT_TRUE(fetch(session, download).ok());
    EXPECT_EQ(readFile(*download.downloadPath), text);
  }
}

TEST_F(HttpTest, BadRequestsFailWithoutReachingTheServer) {
  struct Case {
    net::Request request;
    ErrorCode code;
  };
  net::Request noHost = get("http:///nohost");
  net::Request injected = get(server.url("/x"));
  injected.headers = {{"X-Evil", "a\r\nX-Injected: 1"}};
  net::Request badName = get(server.url("/x"));
  badName.headers = {{"Bad Name", "v"}};
  net::Request missingFile;
  missingFile.method = net::Method::Post;
  missingFile.url = server.url("/x");
  missingFile.body = net::Body::multipart(net::Multipart().addFile("f", "f.bin", "", "/nonexistent/file.bin"));
  // This session has no base URL, so a relative address cannot be resolved. The other cases use
  // absolute URLs, so each can fail only for its own fault: an empty host, a line break inside a
  // header value, a space in a header name, or an upload file that does not exist.
  net::Session noBase;
  for (const Case& c : {Case{noHost, ErrorCode::BadURL}, Case{get("relative/without/base"), ErrorCode::BadURL},
                        Case{injected, ErrorCode::InvalidRequest}, Case{badName, ErrorCode::InvalidRequest},
                        Case{missingFile, ErrorCode::FileError}}) {
    SCOPED_TRACE(c.request.url);
    const net::Response response = fetch(noBase, c.request);
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(errorCode(response), c.code) << errorText(response);
  }
  // Three of the cases point at the running server, so a request sent before its fault was noticed
  // would be counted here. The missing file, too, has to be found before anything goes out.
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(HttpTest, MultipartUploadSendsFieldsAndPartsInOrderWithProgress) {
  server.route("POST", "/multipart", Reply::json({{"stored", true}}));
  TempDir dir;
  std::string fileContent(300'000, '\0');
  // Since 7 is odd, the products modulo 256 run through all byte values, including zero, CR and
  // LF, which a text-minded multipart writer or parser would spoil.
  for (std::size_t i = 0; i < fileContent.size(); ++i) fileContent[i] = static_cast<char>(i * 7);
  writeFile(dir.file("photo.jpg"), fileContent);
  const std::string memoryContent = "\x00\x01\xff binary \r\n--not-a-boundary";

  net::Request request;
  request.method = net::Method::Post;
  request.url = "/multipart";
  request.body = net::Body::multipart(net::Multipart()
                                          .addField("token", kAwkward)
                                          .addData("blob", "a.bin", "application/octet-stream", bytes(memoryContent))
                                          .addFile("files", "photo.jpg", "image/jpeg", dir.file("photo.jpg"))
                                          .addField("evil\"name\r\nX: y", "v"));
  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  request.onUploadProgress = [&](std::int64_t sent, std::int64_t total) {
    EXPECT_TRUE(dispatch::isMainThread());
    progress.emplace_back(sent, total);
  };
  const net::Response response = fetch(session, request);
  ASSERT_TRUE(response.ok()) << errorText(response);

  const auto& recorded = server.lastRequest();
  EXPECT_THAT(recorded.header("Content-Type").value_or(""), testing::StartsWith("multipart/form-data"));
  ASSERT_EQ(recorded.parts.size(), 4u);
  EXPECT_EQ(recorded.parts[0].name, "token");
  EXPECT_EQ(recorded.parts[0].data, kAwkward);
  EXPECT_FALSE(recorded.parts[0].fileName.has_value());
  EXPECT_EQ(recorded.parts[1].name, "blob");
  EXPECT_EQ(recorded.parts[1].fileName, "a.bin");
  EXPECT_EQ(recorded.parts[1].contentType, "application/octet-stream");
  EXPECT_EQ(recorded.parts[1].data, memoryContent);
  EXPECT_EQ(recorded.parts[2].name, "files");
  EXPECT_EQ(recorded.parts[2].fileName, "photo.jpg");
  EXPECT_EQ(recorded.parts[2].contentType, "image/jpeg");
  EXPECT_EQ(recorded.parts[2].data, fileContent);
  // A name cannot end its quoted parameter early or add a header line.
  EXPECT_EQ(recorded.parts[3].name, "evil%22name%0D%0AX: y");
  // The only header of this part is the one that carries its name. Had the CR and LF in the name
  // gone out unescaped, `X: y` would have become a second header of the part.
  EXPECT_EQ(recorded.parts[3].headers.size(), 1u);

  ASSERT_FALSE(progress.empty());
  for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i].first, progress[i - 1].first);
  EXPECT_EQ(progress.back().first, progress.back().second);
  // The total covers the complete multipart body, with boundaries, part headers and all fields,
  // and not just the 300,000 bytes of the file. The last report has to reach that total.
  EXPECT_EQ(progress.back().second, static_cast<std::int64_t>(recorded.body.size()));
}

TEST_F(HttpTest, DownloadWritesTheFileWithProgressAndFailuresLeaveItAlone) {
  std::string content(200'000, '\0');
  // 251 is prime, so the pattern never lines up with buffers whose size is a power of two; a block
  // lost, repeated or swapped would change the content.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 251);
  server.route("GET", "/file", Reply::text(content, 200, "application/octet-stream"));
  server.route("GET", "/empty", Reply::empty(200));
  server.route("GET", "/missing", Reply::json({{"error", "no such file"}}, 404));
  TempDir dir;
  const std::string path = dir.file("out.bin");
  // The file exists beforehand, so a successful download has to replace it rather than append to
  // it.
  writeFile(path, "old content");

  std::int64_t lastDone = -1, lastTotal = -1;
  std::optional<net::Response> result;
  session.download("/file?v=1", path, [&](std::int64_t done, std::int64_t total) { lastDone = done, lastTotal = total; },
                   [&](net::Response r) { result = std::move(r); });
  ASSERT_TRUE(dispatch::runMainUntil([&] { return result.has_value(); }));
  ASSERT_TRUE(result->ok()) << errorText(*result);
  EXPECT_TRUE(result->body.empty());
  EXPECT_EQ(readFile(path), content);
  EXPECT_EQ(lastDone, static_cast<std::int64_t>(content.size()));
  EXPECT_EQ(lastTotal, static_cast<std::int64_t>(content.size()));

  net::Request missing = get("/missing");
  missing.downloadPath = path;
  const net::Response failed = fetch(session, missing);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.status, 404);
  // The body of a failed download goes into the response, where the caller can read the server's
  // message, and never into the target file.
  EXPECT_EQ(failed.bodyText(), R"({"error":"no such file"})");
  EXPECT_EQ(readFile(path), content);  // untouched

  net::Request empty = get("/empty");
  empty.downloadPath = path;
  EXPECT_TRUE(fetch(session, empty).ok());
  EXPECT_EQ(readFile(path), "");

  net::Request unwritable = get("/file");
  // The folder does not exist and the client does not create it, so the request fails with a file
  // error although the server has an answer for it.
  unwritable.downloadPath = dir.file("no/such/folder/out.bin");
  const net::Response notWritten = fetch(session, unwritable);
  ASSERT_FALSE(notWritten.ok());
  EXPECT_EQ(errorCode(notWritten), ErrorCode::FileError) << errorText(notWritten);
}

TEST_F(HttpTest, CancelReportsCancelledExactlyOnceFromAnyThread) {
  server.route("GET", "/slow", Reply::json({{"late", true}}).held());
  for (bool fromOtherThread : {false, true}) {
    SCOPED_TRACE(fromOtherThread);
    int calls = 0;
    std::optional<net::Response> result;
    net::RequestHandle handle = session.send(get("/slow"), [&](net::Response r) {
      ++calls;
      result = std::move(r);
    });
    // The wait below compares with this count instead of a fixed number, so it ends with the
    // request of this pass, whatever the earlier one left behind.
    const std::size_t before = server.heldCount();
    ASSERT_TRUE(dispatch::runMainUntil([&] { return server.heldCount() > before; }));
    // The thread gets its own copy of the handle, which refers to the same request. Joining it at
    // once makes sure that the cancellation has been asked for before the held reply is released.
    if (fromOtherThread) std::thread([handle] { handle.cancel(); }).join();
    else handle.cancel();
    server.releaseHeld();  // the reply racing the cancellation must not win
    ASSERT_TRUE(dispatch::runMainUntil([&] { return result.has_value(); }));
    EXPECT_EQ(errorCode(*result), ErrorCode::Cancelled);
    EXPECT_TRUE(handle.finished());
    handle.cancel();  // a late cancel changes nothing
    // Runs what is still queued for the main thread, so a second completion would be counted
    // before the check.
    dispatch::drain();
    EXPECT_EQ(calls, 1);
  }
}

TEST_F(HttpTest, ARequestCountsAsInFlightUntilItsCompletionHasReturned) {
  server.route("GET", "/slow", Reply::empty().held());
  // The counter belongs to the whole process, so a request left over from elsewhere would make
  // every number below wrong; better to stop here.
  ASSERT_EQ(net::requestsInFlight(), 0);
  int duringCompletion = -1;
  session.send(get("/slow"), [&](net::Response) { duringCompletion = net::requestsInFlight(); });
  // The request counts as soon as `send` returns, before the main loop has run.
  EXPECT_EQ(net::requestsInFlight(), 1);
  ASSERT_TRUE(dispatch::runMainUntil([&] { return server.heldCount() == 1; }));
  EXPECT_EQ(net::requestsInFlight(), 1);
  server.releaseHeld();
  ASSERT_TRUE(dispatch::runMainUntil([] { return net::requestsInFlight() == 0; }));
  EXPECT_EQ(duringCompletion, 1);
  // A cancelled request stops counting too.
  session.send(get("/slow"), [](net::Response) {}).cancel();
  ASSERT_TRUE(dispatch::runMainUntil([] { return net::requestsInFlight() == 0; }));
}

// The end of the application lets go of a request still in flight, and of all its completion holds: the request
// and its exchange do not keep each other alive (a sanitizer build reported both as leaked at exit). Nothing is
// reported after the end, and a later request starts the network again.
TEST_F(HttpTest, TheNetworksEndLetsGoOfARequestStillInFlight) {
  server.route("GET", "/slow", Reply::empty().held());
  auto held = std::make_shared<int>(0);
  const std::weak_ptr<int> watch = held;
  bool completed = false;
  // Moving the pointer into the completion makes the completion its only owner, so `watch` expires
  // exactly when the completion is destroyed. That is how the test sees whether the request has
  // been let go.
  session.send(get("/slow"), [held = std::move(held), &completed](net::Response) { completed = true; });
  ASSERT_TRUE(dispatch::runMainUntil([&] { return server.heldCount() == 1; }));

  net::transport::get()->shutdown();
  // Checked straight after `shutdown`, with no turn of the main loop between: the release must be
  // complete when the call returns. The drain that follows gives a late completion its chance to
  // run and be noticed.
  EXPECT_TRUE(watch.expired()) << "the request outlived the network";
  EXPECT_EQ(net::requestsInFlight(), 0);
  dispatch::drain();
  EXPECT_FALSE(completed);

  server.route("GET", "/x", Reply::text("again"));
  EXPECT_EQ(fetch(session, get("/x")).bodyText(), "again");
  EXPECT_FALSE(completed);
}

TEST_F(HttpTest, CancelBeforeTheRequestStartsSendsNothing) {
  server.route("GET", "/x", Reply::empty());
  std::optional<net::Response> result;
  // The cancellation follows in the same turn of the main loop. The completion is still called,
  // once the loop runs, but no request may reach the server.
  session.send(get("/x"), [&](net::Response r) { result = std::move(r); }).cancel();
  ASSERT_TRUE(dispatch::runMainUntil([&] { return result.has_value(); }));
  EXPECT_EQ(errorCode(*result), ErrorCode::Cancelled);
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(HttpTest, ASilentServerTimesOut) {
  server.route("GET", "/silent", Reply::empty().held());
  net::Request request = get("/silent");
  // The held reply is never released, so only this timeout can end the request. The short value on
  // the request itself keeps the test quick.
  request.timeout = std::chrono::milliseconds(300);
  const net::Response response = fetch(session, request);
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(errorCode(response), ErrorCode::TimedOut) << errorText(response);
}

TEST_F(HttpTest, RequestsFromOtherThreadsCompleteOnTheMainThread) {
  server.route("POST", "/n", [](const fixture::RecordedRequest& r) { return Reply::text(r.field("i").value_or("?")); });
  constexpr int kRequests = 24;
  std::atomic<int> done{0};
  std::vector<std::string> answers(kRequests);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Each thread takes every fourth number: thread 1 sends 1, 5, 9 and so on up to 21. No
      // number is sent twice, and each thread sends six requests.
      for (int i = t; i < kRequests; i += 4) {
        session.post("/n", net::Body::form({{"i", std::to_string(i)}}), [&, i](net::Response r) {
          EXPECT_TRUE(dispatch::isMainThread());
          // The vector has its full size from the start and is written only in completions, which
          // run on the main thread, so it needs no lock. `i` is captured by value because the loop
          // has moved on by the time the reply comes.
          answers[i] = r.bodyText();
          ++done;
        });
      }
    });
  }
  for (auto& t : threads) t.join();
  // Joining the threads only means that all requests have been handed over. The completions need
  // the main loop, which runs here.
  ASSERT_TRUE(dispatch::runMainUntil([&] { return done == kRequests; }));
  for (int i = 0; i < kRequests; ++i) EXPECT_EQ(answers[i], std::to_string(i));
}

TEST_F(HttpTest, FormEncodingEscapesEverythingButUnreservedCharacters) {
  EXPECT_EQ(net::formEncodeComponent("aZ09-._~"), "aZ09-._~");
  // A space becomes `%20` and not `+`, so the result means the same in a query and in a form body.
  // A literal `+` has to be escaped as `%2B`, since a form reader would take it for a space.
  EXPECT_EQ(net::formEncodeComponent(" &=+#%/?:@[]"), "%20%26%3D%2B%23%25%2F%3F%3A%40%5B%5D");
  EXPECT_EQ(net::formEncodeComponent("中"), "%E4%B8%AD");
  EXPECT_EQ(net::formEncode({{"b", "2"}, {"a[x]", "1"}}), "b=2&a%5Bx%5D=1");
  EXPECT_EQ(net::formEncode({}), "");
}

TEST_F(HttpTest, AnOriginIsSchemeHostAndPortWithTheSchemesOwnPort) {
  // Two URLs have the same origin when scheme, host and port agree, so the scheme and host are put
  // in lower case, a missing port is filled in (80 for http) and the path and query are dropped.
  // Other schemes, and text without a scheme and host, have no origin.
  struct Case {
    const char* url;
    std::optional<net::Origin> origin;
  } cases[] = {
      {"http://School.example/a?b=1", net::Origin{"http", "school.example", 80}},
      {"HTTPS://school.example:443/x", net::Origin{"https", "school.example", 443}},
      {"http://127.0.0.1:8080/", net::Origin{"http", "127.0.0.1", 8080}},
      {"ftp://school.example/", std::nullopt},
      {"klt:LookMessage", std::nullopt},
      {"/relative/path", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(net::originOf(c.url), c.origin);
  }
}

}  // namespace httptest
