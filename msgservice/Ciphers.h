#pragma once
// Byte-buffer tools of the message-service client: the XXTEA cipher that wraps whole packages, zlib compression
// of package bodies, and the hexadecimal text form of package ids. Every operation reports failure by returning
// no value; none throws for bad input.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/foundation/JsonFwd.h"

// XXTEA (Corrected Block TEA) with the client's framing: encryption appends the plaintext length as one more
// little-endian word; decryption checks that word and returns exactly that many bytes. The key is 16 bytes: a
// shorter key is padded with zero bytes, a longer one contributes its first 16.
namespace XXTea {

using foundation::Bytes;

// The built-in key shared by the client and the message service.
inline constexpr char kDefaultKey[] = "HhGgFfDd90807060";

// 4 × (⌈len / 4⌉ + 1) bytes for `data` of len bytes (an empty buffer encrypts to the length word alone).
Bytes encrypt(std::span<const std::uint8_t> data, std::span<const std::uint8_t> key);
// No value when the input is not a whole number of at least two words or its length word is out of range.
std::optional<Bytes> decrypt(std::span<const std::uint8_t> data, std::span<const std::uint8_t> key);

// The class-wide key (initially kDefaultKey).
void setxxTeaKey(std::string key);
std::string xxTeaKey();

// Encryption with a text key (its UTF-8 bytes up to the first zero byte). No value for empty data or an empty key.
std::optional<Bytes> xxteaEncryptDataWithKey(std::span<const std::uint8_t> data, std::string_view key);
std::optional<Bytes> xxteaEncryptData(std::span<const std::uint8_t> data);
std::optional<Bytes> xxteaDecryptDataWithKey(std::span<const std::uint8_t> data, std::string_view key);
std::optional<Bytes> xxteaDecryptData(std::span<const std::uint8_t> data);

}  // namespace XXTea

// zlib forms of package bodies. Inflation never produces more than kMaxInflatedSize bytes.
namespace Compresse {

using foundation::Bytes;

inline constexpr std::size_t kMaxInflatedSize = 16u * 1024 * 1024;

// A zlib stream (RFC 1950) at the default level.
std::optional<Bytes> compressedGZipData(std::span<const std::uint8_t> data);
// Inflates a zlib stream only.
std::optional<Bytes> unCompressedGZipData(std::span<const std::uint8_t> data);
// A gzip stream (RFC 1952); empty data stays empty.
std::optional<Bytes> compressedZipData(std::span<const std::uint8_t> data);
// Inflates a zlib or a gzip stream recognised by its header; empty data stays empty.
std::optional<Bytes> uncompressZip(std::span<const std::uint8_t> data);

}  // namespace Compresse

namespace HexString {

using foundation::Bytes;
// Two lower-case hex digits per byte.
std::string dataToHexString(std::span<const std::uint8_t> data);
}  // namespace HexString

namespace HexData {

using foundation::Bytes;
// length / 2 bytes; byte i from the characters 2i and 2i + 1 read as a hex number as far as they form one (a pair
// that does not start with a hex digit gives 0). A trailing odd character is ignored.
Bytes stringToHexData(std::string_view text);
}  // namespace HexData
