#pragma once
// A WebSocket frame as a client writes it: FIN bit and opcode, the shortest length encoding, and, when masked, the
// mask key "\x37\xfa\x21\x3d" applied to the payload (every byte of the key changes what it masks).
#include <cstdint>
#include <string>
#include <string_view>

namespace sandboxtest {

inline std::string clientFrame(int opcode, bool fin, std::string_view payload, bool masked = true) {
  std::string f;
  f += static_cast<char>((fin ? 0x80 : 0) | opcode);
  const int maskBit = masked ? 0x80 : 0;
  const auto length = static_cast<std::uint64_t>(payload.size());
  const int lengthBytes = length < 126 ? 0 : length <= 0xffff ? 2 : 8;
  f += static_cast<char>(maskBit | (lengthBytes == 0 ? static_cast<int>(length) : lengthBytes == 2 ? 126 : 127));
  for (int i = lengthBytes - 1; i >= 0; --i) f += static_cast<char>((length >> (8 * i)) & 0xff);
  const char key[4] = {'\x37', '\xfa', '\x21', '\x3d'};
  if (masked) f.append(key, 4);
  for (std::size_t i = 0; i < payload.size(); ++i) f += masked ? static_cast<char>(payload[i] ^ key[i % 4]) : payload[i];
  return f;
}

// The head of a masked frame that declares `length` bytes with a 64-bit length, and its mask key; no payload.
inline std::string clientFrameHead64(int opcode, std::uint64_t length) {
  std::string f;
  f += static_cast<char>(0x80 | opcode);
  f += static_cast<char>(0x80 | 127);
  for (int i = 7; i >= 0; --i) f += static_cast<char>((length >> (8 * i)) & 0xff);
  f += std::string("\x37\xfa\x21\x3d", 4);
  return f;
}

}  // namespace sandboxtest
