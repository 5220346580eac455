/*
 * XXTEA encryption and decryption of byte buffers, zlib and gzip compression, and conversion
 * between bytes and hexadecimal text. Encryption packs the bytes into 32-bit words, adds a length
 * word and stirs the array in place; decryption runs the rounds backwards and uses that length to
 * check the result and cut the padding. The calls that take no key work with one shared key kept
 * behind a mutex. Failures come back as an empty optional, except in the hex parser, which turns
 * bad digits into values.
 */
#include "msgservice/Ciphers.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>

#include "platform/compression/Compression.h"

namespace XXTea {

namespace {

constexpr std::uint32_t kDelta = 0x9E3779B9u;

using Key = std::uint32_t[4];

// Key bytes 01 02 03 04 become the word 0x04030201 on any host, because the shifts fix the byte
// order. The zeroed buffer supplies the padding for a short key.
void loadKey(std::span<const std::uint8_t> key, Key k) {
  std::uint8_t padded[16] = {};
  std::memcpy(padded, key.data(), std::min<std::size_t>(key.size(), 16));
  for (int i = 0; i < 4; ++i) {
    k[i] = std::uint32_t(padded[4 * i]) | std::uint32_t(padded[4 * i + 1]) << 8 |
           std::uint32_t(padded[4 * i + 2]) << 16 | std::uint32_t(padded[4 * i + 3]) << 24;
  }
}

// Bytes into little-endian words, the last word zero-filled.
void toWords(std::span<const std::uint8_t> bytes, std::uint32_t* words, std::size_t wordCount) {
  // The last word is cleared before the copy because the input may fill only part of it. wordCount
  // must be the byte count divided by 4, rounded up, and at least 1.
  if constexpr (std::endian::native == std::endian::little) {
    words[wordCount - 1] = 0;
    std::memcpy(words, bytes.data(), bytes.size());
  } else {
    std::fill(words, words + wordCount, 0u);
    for (std::size_t i = 0; i < bytes.size(); ++i) words[i >> 2] |= std::uint32_t(bytes[i]) << ((i & 3) * 8);
  }
}

// The length may end inside a word, which is how decrypt drops the padding; the words must hold at
// least that many bytes.
void fromWords(const std::uint32_t* words, std::uint8_t* bytes, std::size_t length) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(bytes, words, length);
  } else {
    for (std::size_t i = 0; i < length; ++i) bytes[i] = std::uint8_t(words[i >> 2] >> ((i & 3) * 8));
  }
}

// The index (p & 3) ^ e stays within 0 to 3, so each position picks one of the four key words, and
// the choice shifts with e from round to round.
inline std::uint32_t mix(std::uint32_t y, std::uint32_t z, std::uint32_t sum, std::size_t p, std::uint32_t e,
                         const Key k) {
  return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
}

void encipher(std::uint32_t* v, std::size_t n, const Key k) {
  // Short arrays get more rounds: 3 words give 6 + 17 = 23, while 53 or more give 6. n must not be
  // 0.
  std::uint32_t rounds = 6 + 52 / static_cast<std::uint32_t>(n);
  std::uint32_t sum = 0;
  std::uint32_t z = v[n - 1];
  while (rounds-- > 0) {
    sum += kDelta;
    const std::uint32_t e = (sum >> 2) & 3;
    std::size_t p = 0;
    for (; p < n - 1; ++p) {
      const std::uint32_t y = v[p + 1];
      z = v[p] += mix(y, z, sum, p, e, k);
    }
    // The loop leaves p at n - 1, which selects the key word here. The last word's right neighbour
    // is v[0], already changed in this round, so decipher has to undo this word first.
    z = v[n - 1] += mix(v[0], z, sum, p, e, k);
  }
}

void decipher(std::uint32_t* v, std::size_t n, const Key k) {
  const std::uint32_t rounds = 6 + 52 / static_cast<std::uint32_t>(n);
  std::uint32_t sum = rounds * kDelta;
  std::uint32_t y = v[0];
  // The sum falls back to 0 after exactly the number of rounds computed above; kDelta is odd, so
  // no smaller multiple of it wraps to 0 earlier.
  while (sum != 0) {
    const std::uint32_t e = (sum >> 2) & 3;
    std::size_t p = n - 1;
    for (; p > 0; --p) {
      const std::uint32_t z = v[p - 1];
      y = v[p] -= mix(y, z, sum, p, e, k);
    }
    y = v[0] -= mix(y, v[n - 1], sum, 0, e, k);
    sum -= kDelta;
  }
}

std::mutex keyMutex;
// The reference is usable only while keyMutex is held; setxxTeaKey and xxTeaKey both take the lock
// first.
std::string& sharedKey() {
  static std::string key = kDefaultKey;
  return key;
}

// A key without a zero byte is kept whole, since substr accepts npos as a length. The result is a
// view, so the caller's text must outlive it.
std::span<const std::uint8_t> keyBytes(std::string_view key) {
  key = key.substr(0, key.find('\0'));
  return {reinterpret_cast<const std::uint8_t*>(key.data()), key.size()};
}

}  // namespace

Bytes encrypt(std::span<const std::uint8_t> data, std::span<const std::uint8_t> key) {
  Key k;
  loadKey(key, k);
  // Five bytes need n = 2 words; with the length word v[2] = 5 the output is 12 bytes.
  const std::size_t n = (data.size() + 3) / 4;
  std::vector<std::uint32_t> v(n + 1);
  if (n > 0) toWords(data, v.data(), n);
  v[n] = static_cast<std::uint32_t>(data.size());
  encipher(v.data(), v.size(), k);
  Bytes out(v.size() * 4);
  fromWords(v.data(), out.data(), out.size());
  return out;
}

std::optional<Bytes> decrypt(std::span<const std::uint8_t> data, std::span<const std::uint8_t> key) {
  const std::size_t m = (data.size() + 3) / 4;
  // One word would be the length alone, with no data word before it.
  if (m < 2) return std::nullopt;
  Key k;
  loadKey(key, k);
  std::vector<std::uint32_t> v(m);
  toWords(data, v.data(), m);
  decipher(v.data(), m, k);
  // Held in 64 bits so that adding 7 below cannot wrap. With m = 3 the accepted lengths are 5 to
  // 8; a wrong key will usually produce a number outside such a narrow range.
  const std::uint64_t length = v[m - 1];
  // The length word must name a plaintext that filled the words before it: 4m − 7 ≤ L ≤ 4m − 4.
  if (length + 7 < 4 * m || length > 4 * m - 4) return std::nullopt;
  Bytes out(static_cast<std::size_t>(length));
  fromWords(v.data(), out.data(), out.size());
  return out;
}

void setxxTeaKey(std::string key) {
  std::lock_guard lock(keyMutex);
  sharedKey() = std::move(key);
}

std::string xxTeaKey() {
  std::lock_guard lock(keyMutex);
  return sharedKey();
}

std::optional<Bytes> xxteaEncryptDataWithKey(std::span<const std::uint8_t> data, std::string_view key) {
  auto k = keyBytes(key);
  if (data.empty() || k.empty()) return std::nullopt;
  return encrypt(data, k);
}

std::optional<Bytes> xxteaEncryptData(std::span<const std::uint8_t> data) {
  // xxTeaKey returns a copy, which lives until this whole call ends, so the view passed on stays
  // valid even if another thread sets a new key meanwhile.
  return xxteaEncryptDataWithKey(data, xxTeaKey());
}

std::optional<Bytes> xxteaDecryptDataWithKey(std::span<const std::uint8_t> data, std::string_view key) {
  auto k = keyBytes(key);
  if (data.empty() || k.empty()) return std::nullopt;
  return decrypt(data, k);
}

std::optional<Bytes> xxteaDecryptData(std::span<const std::uint8_t> data) {
  return xxteaDecryptDataWithKey(data, xxTeaKey());
}

}  // namespace XXTea

namespace Compresse {

std::optional<Bytes> compressedGZipData(std::span<const std::uint8_t> data) {
  // The format has to stay the same as in unCompressedGZipData, which reads nothing else.
  return compression::deflate(data, compression::Format::Zlib);
}

std::optional<Bytes> unCompressedGZipData(std::span<const std::uint8_t> data) {
  return compression::inflate(data, compression::Format::Zlib, kMaxInflatedSize);
}

std::optional<Bytes> compressedZipData(std::span<const std::uint8_t> data) {
  // Empty input bypasses the compressor, which would otherwise add a gzip header and trailer;
  // uncompressZip mirrors this.
  if (data.empty()) return Bytes{};
  return compression::deflate(data, compression::Format::Gzip);
}

std::optional<Bytes> uncompressZip(std::span<const std::uint8_t> data) {
  if (data.empty()) return Bytes{};
  return compression::inflate(data, compression::Format::Auto, kMaxInflatedSize);
}

}  // namespace Compresse

namespace HexString {

std::string dataToHexString(std::span<const std::uint8_t> data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(data.size() * 2, '0');
  for (std::size_t i = 0; i < data.size(); ++i) {
    text[2 * i] = kDigits[data[i] >> 4];
    text[2 * i + 1] = kDigits[data[i] & 0xF];
  }
  return text;
}

}  // namespace HexString

namespace HexData {

namespace {
// Returns -1 for a character that is no hex digit, so the caller can tell it from the digit 0.
int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

Bytes stringToHexData(std::string_view text) {
  Bytes out(text.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int high = hexValue(static_cast<unsigned char>(text[2 * i]));
    const int low = hexValue(static_cast<unsigned char>(text[2 * i + 1]));
    // "3f" gives 0x3F, "4g" gives 4 and "g4" gives 0.
    if (high < 0) {
      out[i] = 0;
    } else if (low < 0) {
      out[i] = static_cast<std::uint8_t>(high);
    } else {
      out[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
  }
  return out;
}

}  // namespace HexData
