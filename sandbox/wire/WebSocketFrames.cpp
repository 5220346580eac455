/*
 * Turns a client's byte stream into WebSocket events and builds the frames a server sends back.
 * feed alternates between two states: it gathers a frame head until headComplete can judge it,
 * then unmasks payload until frameComplete turns it into an event or leaves a fragment waiting.
 * All progress lives in the reader's fields, so input may be cut at any byte between calls. A
 * violation goes through fail, which adds one last event and sets ended_. The writing functions
 * keep no state.
 */
#include "sandbox/wire/WebSocketFrames.h"

#include <algorithm>
#include <cstring>

namespace wire {

namespace {

bool isControl(std::uint8_t opcode) { return opcode >= 8; }

bool isKnown(std::uint8_t opcode) { return opcode <= 2 || (opcode >= 8 && opcode <= 10); }

// Statuses a client may send in a close frame: the defined ones (1004–1006 and 1015 never travel) and those of
// libraries and applications.
bool isSendableStatus(int code) {
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

// The length of the UTF-8 character that starts with `lead`, or 0 for a byte no character starts with.
std::size_t utf8Length(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms of one-byte
  // characters.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

bool isUtf8(const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size;) {
    const std::uint8_t lead = data[i];
    const std::size_t n = utf8Length(lead);
    // i is below size here, so the subtraction cannot wrap. A character cut off at the end fails,
    // which is why the reader passes whole messages and whole close reasons.
    if (n == 0 || size - i < n) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((data[i + k] & 0xC0) != 0x80) return false;
    // The second byte's range rules out overlong forms, surrogates and code points past U+10FFFF.
    if (n >= 3) {
      const std::uint8_t second = data[i + 1];
      if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
          (lead == 0xF4 && second > 0x8F))
        return false;
    }
    i += n;
  }
  return true;
}

WebSocketFrameReader::WebSocketFrameReader(std::size_t maxMessageBytes) : max_(maxMessageBytes) {}

std::vector<WebSocketFrameReader::Event> WebSocketFrameReader::feed(const std::uint8_t* data, std::size_t size) {
  std::vector<Event> events;
  while (size > 0 && !ended_) {
    if (!inPayload_) {
      const std::size_t n = std::min(size, headNeed_ - headHave_);
      std::memcpy(head_ + headHave_, data, n);
      headHave_ += n;
      data += n;
      size -= n;
      if (headHave_ == headNeed_) headComplete(events);
      continue;
    }
    // The minimum is taken in 64 bits, before narrowing, so a large left_ is not truncated; the
    // result is at most size.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, size));
    Bytes& into = isControl(opcode_) ? control_ : message_;
    const std::size_t at = into.size();
    into.resize(at + n);
    // The mask goes on where the last piece stopped: after a first piece of 6 bytes maskAt_ is 2,
    // so the next byte is XORed with mask_[2].
    for (std::size_t i = 0; i < n; ++i) into[at + i] = data[i] ^ mask_[(maskAt_ + i) & 3];
    maskAt_ = (maskAt_ + n) & 3;
    left_ -= n;
    data += n;
    size -= n;
    if (left_ == 0) frameComplete(events);
  }
  return events;
}

// Called when the head has the bytes it was known to need: first the two fixed ones, then the whole head.
void WebSocketFrameReader::headComplete(std::vector<Event>& events) {
  const std::uint8_t length7 = head_[1] & 0x7F;
  if (headNeed_ == 2) {
    fin_ = (head_[0] & 0x80) != 0;
    opcode_ = head_[0] & 0x0F;
    if ((head_[0] & 0x70) != 0) return fail(events, kCloseProtocolError, "reserved bits set");
    if (!isKnown(opcode_)) return fail(events, kCloseProtocolError, "unknown opcode " + std::to_string(opcode_));
    if ((head_[1] & 0x80) == 0) return fail(events, kCloseProtocolError, "an unmasked frame");
    if (isControl(opcode_) && (!fin_ || length7 > 125))
      return fail(events, kCloseProtocolError, "a fragmented or long control frame");
    if (opcode_ == 0 && !messageOpen_) return fail(events, kCloseProtocolError, "a continuation without a message");
    if (opcode_ != 0 && !isControl(opcode_) && messageOpen_)
      return fail(events, kCloseProtocolError, "a new message inside a fragmented one");
    // Two fixed bytes, the extended length and the four-byte mask make 6, 8 or 14 bytes, the last
    // just filling head_. feed goes on collecting behind the two bytes it has.
    headNeed_ = 2 + (length7 == 126 ? 2 : length7 == 127 ? 8 : 0) + 4;
    if (headHave_ < headNeed_) return;
  }
  std::uint64_t length = length7;
  const std::size_t extended = headNeed_ - 6;
  if (extended > 0) {
    length = 0;
    for (std::size_t i = 0; i < extended; ++i) length = length << 8 | head_[2 + i];
    if (length >> 63) return fail(events, kCloseProtocolError, "a length with its top bit set");
  }
  // Earlier frames of the message passed this test too, so message_ holds at most max_ bytes and
  // the subtraction cannot wrap. With a limit of 100 and 60 bytes held, 40 more pass and 41 fail.
  if (!isControl(opcode_) && length > max_ - message_.size())
    return fail(events, kCloseTooBig, "a message past " + std::to_string(max_) + " bytes");
  std::memcpy(mask_, head_ + headNeed_ - 4, 4);
  // A continuation keeps the type its first fragment set, and a control frame between fragments
  // leaves both fields alone.
  if (!isControl(opcode_) && opcode_ != 0) {
    messageOpen_ = true;
    messageText_ = opcode_ == static_cast<std::uint8_t>(WebSocketOpcode::Text);
  }
  headHave_ = 0;
  headNeed_ = 2;
  inPayload_ = true;
  left_ = length;
  maskAt_ = 0;
  // An empty payload is finished at once; otherwise its event would wait until feed got more
  // bytes.
  if (left_ == 0) frameComplete(events);
}

void WebSocketFrameReader::frameComplete(std::vector<Event>& events) {
  inPayload_ = false;
  // A control frame may come between the fragments of a message: its payload is its own.
  Bytes control = std::move(control_);
  control_.clear();
  switch (static_cast<WebSocketOpcode>(opcode_)) {
    case WebSocketOpcode::Ping:
      events.push_back({Event::Kind::Ping, std::move(control), false, 0, {}});
      break;
    case WebSocketOpcode::Pong:
      events.push_back({Event::Kind::Pong, std::move(control), false, 0, {}});
      break;
    case WebSocketOpcode::Close: {
      Event close{Event::Kind::Close, {}, false, kCloseNoStatus, {}};
      if (control.size() == 1) return fail(events, kCloseProtocolError, "a close status of one byte");
      if (control.size() >= 2) {
        close.code = control[0] << 8 | control[1];
        if (!isSendableStatus(close.code))
          return fail(events, kCloseProtocolError, "close status " + std::to_string(close.code));
        if (!isUtf8(control.data() + 2, control.size() - 2))
          return fail(events, kCloseInvalidData, "a close reason that is not UTF-8");
        close.reason.assign(control.begin() + 2, control.end());
      }
      events.push_back(std::move(close));
      ended_ = true;
      break;
    }
    default:
      // Continuation, text and binary frames come here. The UTF-8 test waits for the final
      // fragment, since a character may be split between two fragments.
      if (!fin_) return;  // more fragments follow
      if (messageText_ && !isUtf8(message_.data(), message_.size()))
        return fail(events, kCloseInvalidData, "a text message that is not UTF-8");
      events.push_back({Event::Kind::Message, std::move(message_), messageText_, 0, {}});
      message_.clear();
      messageOpen_ = false;
      break;
  }
}

// Events of frames completed earlier in the same feed stay ahead of the failure. Assigning empty
// vectors gives up the buffers, whose capacity clear would keep.
void WebSocketFrameReader::fail(std::vector<Event>& events, int code, std::string reason) {
  events.push_back({Event::Kind::Failure, {}, false, code, std::move(reason)});
  ended_ = true;
  message_ = Bytes();
  control_ = Bytes();
}

Bytes webSocketFrame(WebSocketOpcode opcode, const std::uint8_t* data, std::size_t size) {
  Bytes out;
  out.reserve(size + 10);
  out.push_back(static_cast<std::uint8_t>(0x80 | static_cast<std::uint8_t>(opcode)));
  if (size < 126) {
    out.push_back(static_cast<std::uint8_t>(size));
  } else {
    // 300 bytes are announced as 126, 0x01, 0x2C; the eight-byte form starts at 65,536.
    const int width = size <= 0xFFFF ? 2 : 8;
    out.push_back(width == 2 ? 126 : 127);
    for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(size) >> (8 * i)));
  }
  out.insert(out.end(), data, data + size);
  return out;
}

Bytes webSocketCloseFrame(int code, std::string_view reason) {
  // A control payload holds 125 bytes, two of them the status. If the first byte left out is a
  // continuation byte, the cut moves back to the start of that character: with a two-byte one at
  // 122 and 123, length goes from 123 to 122.
  std::size_t length = std::min<std::size_t>(reason.size(), 123);
  while (length > 0 && length < reason.size() && (static_cast<std::uint8_t>(reason[length]) & 0xC0) == 0x80) --length;
  Bytes payload{static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)};
  payload.insert(payload.end(), reason.begin(), reason.begin() + static_cast<std::ptrdiff_t>(length));
  return webSocketFrame(WebSocketOpcode::Close, payload);
}

}  // namespace wire
