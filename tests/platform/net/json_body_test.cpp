// A reply body kept in its content coding and parsed as it is inflated gives what a plain parse of its text gives,
// refuses what that refuses, and fails as the client fails a body it cannot decode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/Json.h"
#include "platform/foundation/JsonUtil.h"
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

// The value with the entries kept as their text parsed back, written out so that 5 and 5.0 tell apart.
std::string expandedText(Json value) {
  if (value.is_object() && value.contains("messages") && value["messages"].is_array())
    for (auto& entry : value["messages"]) entry = foundation::json::parseDeferred(std::move(entry));
  return value.dump();
}

TEST(JsonBodyTest, AListSplitAsTheBodyInflatesReadsAsAPlainParseWithItsObjectsKeptAsText) {
  std::string longList = R"({"total":4000,"messages":[)";
  for (int i = 0; i < 4000; ++i)
    longList += std::string(i ? "," : "") + R"({"oid":"m)" + std::to_string(i) + R"(","t":"第\"一\"\u00e9\n\\",)" +
                R"("confirm_students":[{"student_id":"s1","n":-1.5e3}]})";
  longList += "]}";
  const std::string deep509 = std::string(509, '[') + std::string(509, ']');
  const std::vector<std::string> documents = {
      longList,
      // Every kind of value inside an entry, written back as text: escapes, control characters, surrogate pairs,
      // numbers of every form, nesting, empty containers, white space.
      R"({"messages":[ {"s":"\"\\\/\b\f\n\r\t\u0001\u001f\u007f\u00e9\ud83d\ude00中", "k\"ey\n":1},)"
      R"({"n":[0,-0,-0.0,5,5.0,1E5,1e-7,-12.5e+1,9223372036854775807,-9223372036854775808,18446744073709551615,)"
      R"(18446744073709551616,1.7976931348623157e308,4.9e-324]}, {"a":{"b":[{},[],{"c":[null,true,false]}]}},{}] })",
      // Entries that are no object stay values; only the top level's list is split; the later of two lists wins.
      R"({"messages":["text",7,null,[{"a":1}],{"oid":"m1"}],"other":[{"a":1}]})",
      R"({"page":{"messages":[{"a":1}]}})",
      R"({"messages":[{"a":1}],"messages":[{"b":2}]})",
      R"({"messages":[{"a":1}],"messages":{"b":2}})",
      R"({"messages":{"a":1}})", R"({"messages":null})", R"({"messages":[]})", R"([{"messages":[{"a":1}]}])",
      // Nesting up to the limit inside an entry, and one level past it.
      R"({"messages":[{"a":)" + deep509 + "}]}", R"({"messages":[{"a":[)" + deep509 + "]}]}",
      // Refused wherever the fault is: inside an entry, between entries, after the list.
      R"({"messages":[{"a":1},{"b":01}]})", R"({"messages":[{"a":1},{"b":"\x"}]})", R"({"messages":[{"a":1},]})",
      R"({"messages":[{"a":1}{"b":2}]})", R"({"messages":[{"a":1}]} x)", R"({"messages":[{"a":1})",
      R"({"messages":[{"a":"\ud800"}]})", "{\"messages\":[{\"a\":\"\xff\"}]}", R"({"messages":[{"a":[1e999]}]})",
  };
  for (const auto& text : documents) {
    SCOPED_TRACE(text.substr(0, 100));
    const auto plain = net::parseJson(bytesOf(text));
    net::Response identity;
    identity.body = bytesOf(text);
    for (const auto& response : {encoded(wire::gzip(text)), identity}) {
      const auto split = net::parseJsonBody(response, "messages");
      ASSERT_EQ(split.has_value(), plain.has_value());
      if (!plain) continue;
      EXPECT_EQ(expandedText(*split), plain->dump());
      // Each object of the top level's list is kept as text, and nothing else is.
      const bool listed = plain->is_object() && plain->contains("messages") && plain->at("messages").is_array();
      if (listed) {
        for (std::size_t i = 0; i < plain->at("messages").size(); ++i)
          EXPECT_EQ(foundation::json::isDeferredObject(split->at("messages")[i]), plain->at("messages")[i].is_object());
      }
      if (plain->is_object() && plain->contains("other")) {
        EXPECT_EQ(split->at("other"), plain->at("other"));
      }
    }
  }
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
