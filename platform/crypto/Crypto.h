#pragma once
// Ciphers, digests and Base64 over byte data. The cipher library stays inside the implementation.
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/JsonFwd.h"

namespace crypto {

using foundation::Bytes;

// AES in CBC mode with PKCS#7 padding. The key length (16, 24 or 32 bytes) selects AES-128, -192 or -256; the
// IV is 16 bytes. std::nullopt for a key or IV of another length, and when decryption finds bad padding or a
// length that is not a whole number of blocks.
std::optional<Bytes> aesCbcEncrypt(const Bytes& plain, const Bytes& key, const Bytes& iv);
std::optional<Bytes> aesCbcDecrypt(const Bytes& cipher, const Bytes& key, const Bytes& iv);

// Digests of the bytes: 16 bytes (MD5), 32 bytes (SHA-256).
Bytes md5(const Bytes& data);
Bytes sha256(const Bytes& data);

// Standard Base64 (A-Z a-z 0-9 + /, "=" padding, no line breaks).
std::string base64Encode(const Bytes& data);
// Characters outside the alphabet (line breaks, blanks) are skipped; decoding stops at the first "=".
// std::nullopt when the remaining characters do not form whole groups (a single dangling character).
std::optional<Bytes> base64Decode(std::string_view text);

// Lower-case hexadecimal text, two digits per byte.
std::string hex(const Bytes& data);

// Conversions between text and its UTF-8 bytes.
inline Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }
inline std::string textOf(const Bytes& data) { return std::string(data.begin(), data.end()); }

}  // namespace crypto
