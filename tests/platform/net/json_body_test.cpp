// A reply body kept in its content coding and parsed as it is inflated gives what a plain parse of its text gives,
// refuses what that refuses, and fails as the client fails a body it cannot decode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/Json.h"
#include "platform/net/Http.h"
#include "sandbox/wire/WireCodec.h"

namespace jsonbodytest {

using foundation::Json;
using net::ErrorCode;

net::Response encoded(const std::string& packed, const char* coding = "gzip",
                      std::int64_t limit = 64LL * 1024 * 1024) {
  net::Response response;
  response.status = 200;
  response.url = "http://127.0.0.1/api/x";
  response.body.assign(packed.begin(), packed.end());
  response.contentCoding = coding;
  response.maxBodyBytes = limit;
  return response;
}

foundation::Bytes bytesOf(const std::string& text) { return foundation::Bytes(text.begin(), text.end()); }

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonBodyTest, InflatedAsParsedItReadsWhatAPlainParseReads) {
  // Past the inflater's 64 KiB pieces, with escapes and multi-byte text across their seams.
  std::string longList = "[";
  for (int i = 0; i < 4000; ++i) longList += std::string(i ? "," : "") + R"({"n":)" + std::to_string(i) + R"(,"t":"第\"一\"\u00e9\n"})";
  longList += "]";
  const std::vector<std::string> documents = {
      R"({"messages":[{"oid":"5e01","confirm_students":[{"a":1},{"b":[]}]}],"x":null})",
      R"({"k":1,"k":2})",  // the later of a key written twice
      R"(["\u0000","\ud83d\ude00","\/\\\b\f\n\r\t","中文", "\u4e2d"])",
      R"([9223372036854775807,-9223372036854775808,18446744073709551615,18446744073709551616,-0,0.0,-0.0])",
      R"([1.7976931348623157e308,4.9e-324,2.2250738585072014e-308,1e-400,123456789012345678901234567890])",
      " \n\t{ } \r\n", "true", "null", "\"text\"", "0",
      nested(512), longList,
      // Refused: nothing, blanks, cut, garbage after the value, a number past a double, too deep, bad text.
      "", "   ", R"({"a":)", "{} x", "[1e999]", "[-1e400]", nested(513), "[01]", "[\"\t\"]", "[\"\\x\"]",
      "[\"\\ud800\"]", "\"\xff\"", "\"\xc0\xaf\"", std::string("[1]\0", 4), "{'a':1}", "[1,]", "/* */ 1",
  };
  for (const auto& text : documents) {
    SCOPED_TRACE(text.substr(0, 80));
    const auto plain = net::parseJson(bytesOf(text));
    const auto inflated = net::parseJsonBody(encoded(wire::gzip(text)));
    ASSERT_EQ(inflated.has_value(), plain.has_value());
    if (plain) {
      EXPECT_EQ(*inflated, *plain);
    }
  }
  // A body in no coding is parsed as it stands.
  net::Response identity;
  identity.body = bytesOf(R"({"a":[1,2]})");
  EXPECT_EQ(net::parseJsonBody(identity), (Json{{"a", {1, 2}}}));
}

TEST(JsonBodyTest, ABodyThatCannotBeInflatedParsesToNothingAndDecodesToTheClientsFailure) {
  const std::string text = R"({"content":")" + std::string(5000, 'x') + R"("})";
  const std::string packed = wire::gzip(text);
  const wire::Bytes zlib = wire::compress(wire::bytesOf(text));
  struct Case {
    const char* name;
    std::string body;
    const char* coding;
    std::int64_t limit;
    std::optional<ErrorCode> failure;
  } cases[] = {
      {"gzip", packed, "gzip", 64 * 1024, std::nullopt},
      {"deflate as a zlib stream", std::string(zlib.begin(), zlib.end()), "deflate", 64 * 1024, std::nullopt},
      {"two gzip members", wire::gzip(text.substr(0, 100)) + wire::gzip(text.substr(100)), "gzip", 64 * 1024,
       std::nullopt},
      {"exactly at the limit", packed, "gzip", static_cast<std::int64_t>(text.size()), std::nullopt},
      {"a byte past the limit", packed, "gzip", static_cast<std::int64_t>(text.size() - 1), ErrorCode::TooLarge},
      {"cut where the text is whole", packed.substr(0, packed.size() - 8), "gzip", 64 * 1024,
       ErrorCode::CannotDecodeContent},
      {"damaged", "\x1f\x8b\x08\x00" + std::string(40, 'x'), "gzip", 64 * 1024, ErrorCode::CannotDecodeContent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const net::Response response = encoded(c.body, c.coding, c.limit);
    const auto parsed = net::parseJsonBody(response);
    net::Response decoded = response;
    const bool decodes = net::decodeBody(decoded);
    EXPECT_TRUE(decoded.contentCoding.empty());
    if (!c.failure) {
      ASSERT_TRUE(parsed.has_value());
      EXPECT_EQ(*parsed, Json::parse(text));
      ASSERT_TRUE(decodes);
      EXPECT_EQ(decoded.bodyText(), text);
      continue;
    }
    EXPECT_FALSE(parsed.has_value());
    ASSERT_FALSE(decodes);
    ASSERT_TRUE(decoded.error.has_value());
    EXPECT_EQ(decoded.error->code, static_cast<std::int64_t>(*c.failure));
    EXPECT_EQ(decoded.error->domain, net::kErrorDomain);
    EXPECT_EQ(decoded.error->userInfo["status"], 200);
  }
}

}  // namespace jsonbodytest
