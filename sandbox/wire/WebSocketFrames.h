#pragma once
// WebSocket frames (RFC 6455) on the server's side, from the byte layout alone: a reader of the client's frames and
// the writing of the server's. No network library is involved, so every byte boundary can be tested.
//
// The reader takes masked client frames only and checks each frame from its head, before any of its payload is
// kept: an unmasked frame, reserved bits, an unknown opcode, a control frame that is fragmented or longer than 125
// bytes, a continuation without a message or a new message inside a fragmented one, a 64-bit length with its top
// bit set, a close frame with a bad status or a reason that is not UTF-8 end the reading with 1002 (1007 for the
// reason); a frame that takes its message past the limit ends it with 1009 before its payload is read; a text
// message that is not UTF-8 ends it with 1007. Fragments are joined into one message; control frames may come
// between them. Every byte is looked at once, and what is kept is at most one message of the limit, one control
// payload and one frame head.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wire {

using Bytes = std::vector<std::uint8_t>;

enum class WebSocketOpcode : std::uint8_t { Continuation = 0, Text = 1, Binary = 2, Close = 8, Ping = 9, Pong = 10 };

// Close statuses the sandbox sends or reads.
inline constexpr int kCloseNormal = 1000;
inline constexpr int kCloseProtocolError = 1002;
inline constexpr int kCloseNoStatus = 1005;  // a close frame without a status; never sent
inline constexpr int kCloseInvalidData = 1007;
inline constexpr int kCloseTooBig = 1009;

class WebSocketFrameReader {
 public:
  struct Event {
    enum class Kind {
      Message,  // a whole data message: `payload`, `text` for a text message
      Ping,     // `payload`, to be sent back in a pong
      Pong,     // `payload`
      Close,    // the client closes: `code` (kCloseNoStatus when it gave none) and `reason`
      Failure,  // the client broke the protocol: close with `code`, `reason` says what was wrong
    };
    Kind kind;
    Bytes payload;
    bool text = false;
    int code = 0;
    std::string reason;
  };

  // `maxMessageBytes` bounds a frame and a whole message alike.
  explicit WebSocketFrameReader(std::size_t maxMessageBytes);

  // Reads the bytes that came and answers the events of the frames they complete, in order. A Close or a Failure
  // is the last event: the reader ends there and takes nothing more.
  std::vector<Event> feed(const std::uint8_t* data, std::size_t size);
  bool ended() const { return ended_; }

 private:
  void headComplete(std::vector<Event>& events);
  void frameComplete(std::vector<Event>& events);
  void fail(std::vector<Event>& events, int code, std::string reason);

  const std::size_t max_;
  bool ended_ = false;
  // The frame under way: its head while it comes (2 to 14 bytes), then what is left of its payload.
  std::uint8_t head_[14] = {};
  std::size_t headHave_ = 0, headNeed_ = 2;
  bool inPayload_ = false;
  bool fin_ = false;
  std::uint8_t opcode_ = 0;
  std::uint8_t mask_[4] = {};
  std::uint64_t left_ = 0;
  std::size_t maskAt_ = 0;  // payload bytes of the frame read so far, modulo 4
  // The data message under way, and the payload of a control frame under way.
  bool messageOpen_ = false, messageText_ = false;
  Bytes message_;
  Bytes control_;
};

// A server's frame: final, unmasked, with the shortest length encoding.
Bytes webSocketFrame(WebSocketOpcode opcode, const std::uint8_t* data, std::size_t size);
inline Bytes webSocketFrame(WebSocketOpcode opcode, const Bytes& payload) {
  return webSocketFrame(opcode, payload.data(), payload.size());
}
// A close frame with the status and as much of the reason as fits in a control frame (123 bytes, never half a
// character).
Bytes webSocketCloseFrame(int code, std::string_view reason);

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool isUtf8(const std::uint8_t* data, std::size_t size);

}  // namespace wire
