// The WebSocket frame reader and writer of the sandbox, byte by byte: what the reader makes of client frames however
// their bytes are split, what it refuses and with which status, and the server's frames it writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sandbox/wire/WebSocketFrames.h"
#include "tests/sandbox/ClientFrame.h"

namespace sandboxtest {
namespace websocketframestest {

using Reader = wire::WebSocketFrameReader;
using Kind = Reader::Event::Kind;

constexpr std::size_t kLimit = 70000;

// A payload without a short period, so that a byte unmasked with the wrong key byte or put in the wrong place shows.
std::string payloadOf(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + ((i + 1) * 0x9E3779B97F4A7C15ull >> 40) % 26);
  return s;
}

// One line per event: its kind and what it carries.
std::string describe(const Reader::Event& e) {
  const std::string payload(e.payload.begin(), e.payload.end());
  switch (e.kind) {
    case Kind::Message: return (e.text ? "text " : "binary ") + (payload.size() <= 40 ? payload : "#" + std::to_string(payload.size()));
    case Kind::Ping: return "ping " + payload;
    case Kind::Pong: return "pong " + payload;
    case Kind::Close: return "close " + std::to_string(e.code) + " " + e.reason;
    case Kind::Failure: return "failure " + std::to_string(e.code);
  }
  return "?";
}

// Feeds the stream in pieces that end at the given offsets (and at its end); the events. A message too long to
// describe must be payloadOf its size.
std::vector<std::string> read(const std::string& stream, const std::vector<std::size_t>& cuts) {
  Reader reader(kLimit);
  std::vector<std::string> out;
  std::size_t at = 0;
  auto feedTo = [&](std::size_t end) {
    for (auto& e : reader.feed(reinterpret_cast<const std::uint8_t*>(stream.data()) + at, end - at)) {
      if (e.kind == Kind::Message && e.payload.size() > 40) {
        EXPECT_EQ(std::string(e.payload.begin(), e.payload.end()), payloadOf(e.payload.size())) << "a message came changed";
      }
      out.push_back(describe(e));
    }
    at = end;
  };
  for (std::size_t cut : cuts) feedTo(cut);
  feedTo(stream.size());
  return out;
}

TEST(WebSocketFramesTest, FramesReadTheSameHoweverTheirBytesAreSplit) {
  const std::string frag = "h\xc3\xa9llo w\xc3\xb6rld";  // its characters cut by the fragments below
  struct Case {
    const char* name;
    std::string stream;
    std::vector<std::string> events;
  } cases[] = {
      {"empty, 7-bit and 16-bit lengths",
       clientFrame(2, true, "") + clientFrame(2, true, payloadOf(125)) + clientFrame(2, true, payloadOf(126)),
       {"binary ", "binary #125", "binary #126"}},
      {"fragments with control frames between them",
       clientFrame(1, false, frag.substr(0, 2)) + clientFrame(9, true, "p1") + clientFrame(0, false, frag.substr(2, 7)) +
           clientFrame(10, true, "") + clientFrame(0, true, frag.substr(9)) + clientFrame(2, true, "next"),
       {"ping p1", "pong ", "text " + frag, "binary next"}},
      {"a close with its status and reason ends the reading",
       clientFrame(2, true, "a") + clientFrame(8, true, std::string("\x03\xe9", 2) + "bye") + clientFrame(2, true, "after"),
       {"binary a", "close 1001 bye"}},
      {"a close without a status", clientFrame(8, true, ""), {"close 1005 "}},
      {"an unmasked frame after a masked one", clientFrame(2, true, "ok") + clientFrame(2, true, "no", false),
       {"binary ok", "failure 1002"}},
      {"reserved bits", std::string(1, '\xc2') + clientFrame(2, true, "x").substr(1), {"failure 1002"}},
      {"an unknown data opcode", clientFrame(3, true, "x"), {"failure 1002"}},
      {"an unknown control opcode", clientFrame(11, true, "x"), {"failure 1002"}},
      {"a continuation without a message", clientFrame(0, true, "x"), {"failure 1002"}},
      {"a new message inside a fragmented one", clientFrame(2, false, "a") + clientFrame(2, true, "b"), {"failure 1002"}},
      {"a fragmented ping", clientFrame(9, false, "x"), {"failure 1002"}},
      {"a ping of 126 bytes", clientFrame(9, true, std::string(126, 'p')), {"failure 1002"}},
      {"a 64-bit length with its top bit set", clientFrameHead64(2, 1ull << 63), {"failure 1002"}},
      {"a close status of one byte", clientFrame(8, true, "\x03"), {"failure 1002"}},
      {"a close status that never travels", clientFrame(8, true, std::string("\x03\xed", 2)), {"failure 1002"}},
      {"a close reason that is not UTF-8", clientFrame(8, true, std::string("\x03\xe8\xff", 3)), {"failure 1007"}},
      {"a text message that is not UTF-8", clientFrame(1, true, "\xed\xa0\x80"), {"failure 1007"}},
      {"an overlong UTF-8 form", clientFrame(1, true, "\xc0\xaf"), {"failure 1007"}},
      // Past the limit: refused from the head alone, before any of the payload is sent.
      {"a frame past the limit", clientFrameHead64(2, kLimit + 1), {"failure 1009"}},
      {"fragments that add up past the limit",
       clientFrame(2, false, std::string(kLimit / 2, 'a')) + clientFrameHead64(0, kLimit / 2 + 1), {"failure 1009"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Whole, byte by byte, and in two pieces cut at every offset.
    EXPECT_EQ(read(c.stream, {}), c.events);
    std::vector<std::size_t> every;
    for (std::size_t i = 1; i < c.stream.size(); ++i) every.push_back(i);
    EXPECT_EQ(read(c.stream, every), c.events);
    if (c.stream.size() > 600) continue;
    for (std::size_t cut = 1; cut < c.stream.size(); ++cut) ASSERT_EQ(read(c.stream, {cut}), c.events) << "cut at " << cut;
  }
}

TEST(WebSocketFramesTest, ALengthOf64BitsAndAMessageOfExactlyTheLimitComeWhole) {
  for (std::size_t size : {std::size_t{65535}, std::size_t{65536}, kLimit}) {
    SCOPED_TRACE(size);
    const std::string payload = payloadOf(size);
    const std::string frame = clientFrame(2, true, payload);
    EXPECT_EQ(static_cast<unsigned char>(frame[1]) & 0x7f, size <= 0xffff ? 126 : 127);
    // Cut inside the extended length, inside the mask key and inside the payload.
    EXPECT_EQ(read(frame, {3, 9, frame.size() / 2}), std::vector<std::string>{"binary #" + std::to_string(size)});
  }
  // Fragments that add up to the limit exactly.
  const std::string whole = payloadOf(kLimit);
  const std::string fragments = clientFrame(2, false, whole.substr(0, 40000)) + clientFrame(9, true, "x") +
                                clientFrame(0, true, whole.substr(40000));
  EXPECT_EQ(read(fragments, {40003}), (std::vector<std::string>{"ping x", "binary #70000"}));
}

TEST(WebSocketFramesTest, ServerFramesAreUnmaskedWithTheShortestLengthAndAShortenedCloseReason) {
  struct Case {
    std::size_t size;
    std::string head;
  } cases[] = {
      {0, std::string("\x82\x00", 2)},
      {125, "\x82\x7d"},
      {126, std::string("\x82\x7e\x00\x7e", 4)},
      {65536, std::string("\x82\x7f\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const auto frame = wire::webSocketFrame(wire::WebSocketOpcode::Binary, wire::Bytes(c.size, 'z'));
    ASSERT_EQ(frame.size(), c.head.size() + c.size);
    EXPECT_EQ(std::string(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(c.head.size())), c.head);
    EXPECT_EQ(std::count(frame.begin(), frame.end(), 'z'), static_cast<std::ptrdiff_t>(c.size));
  }
  // A long reason is cut to the whole characters within 123 bytes, so the frame stays a control frame (125 bytes at
  // most) and its reason UTF-8: here 2 + 40 × 3 bytes, the 41st character crossing the 123rd byte.
  std::string reason = "ab";
  for (int i = 0; i < 50; ++i) reason += "\xe5\x85\xb3";
  const auto close = wire::webSocketCloseFrame(1009, reason);
  ASSERT_EQ(close.size(), 2u + 2 + 122);
  EXPECT_EQ(close[0], 0x88);
  EXPECT_EQ(close[1], 124);
  EXPECT_EQ(close[2] << 8 | close[3], 1009);
  EXPECT_TRUE(wire::isUtf8(close.data() + 4, close.size() - 4));
}

}  // namespace websocketframestest
}  // namespace sandboxtest
