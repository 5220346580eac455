#pragma once
// String ciphers and digest values: AES encryption of texts into Base64 text, AES-128 over byte data, and MD5 or
// SHA-256 digests with their hexadecimal text.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/JsonFwd.h"

// AES in CBC mode with PKCS#7 padding and a zero IV over the UTF-8 bytes of texts; results are Base64 text.
class AESBox {
 public:
  // The password used to encrypt strings of the key-value cache and of the user service.
  static constexpr const char* kCachePassword = "817&-!(k#mv]+=^4";
  // The built-in password of encrypt(text).
  static constexpr const char* kBuiltInPassword = "~%[qz]&~";

  // AES-128 with the password's first 16 UTF-8 bytes as key (zero bytes fill a shorter password; a longer one
  // is cut). None on a cipher failure.
  static std::optional<std::string> encrypt128(const std::string& text, const std::string& password);
  // AES-128, -192 or -256 by the password's length: fewer than 16 bytes gives a 16-byte key, 16 to 23 a 24-byte
  // key, 24 or more a 32-byte key; the password is extended with zero bytes (or cut) to that length.
  static std::optional<std::string> encrypt(const std::string& text, const std::string& password);
  // The inverse of encrypt(text, password); none when the text is no valid Base64, the cipher fails or the
  // result is no UTF-8 text.
  static std::optional<std::string> decrypt(const std::string& base64, const std::string& password);
  static std::optional<std::string> encrypt(const std::string& text);
  // The inverse of encrypt128 (used by the key-value cache).
  static std::optional<std::string> decrypt128(const std::string& base64, const std::string& password);
};

// AES-128 over byte data (the data category).
namespace AES128 {
// The key's and the IV's UTF-8 bytes, at most 16 each, in zero-filled 16-byte buffers; no IV gives zeros.
// Operation 0 encrypts, 1 decrypts; none on a cipher error (or another operation).
std::optional<foundation::Bytes> AES128Operation(const foundation::Bytes& data, int operation, const std::string& key,
                                                 const std::optional<std::string>& iv);
std::optional<foundation::Bytes> AES128EncryptWithKey(const foundation::Bytes& data, const std::string& key,
                                                      const std::optional<std::string>& iv);
std::optional<foundation::Bytes> AES128DecryptWithKey(const foundation::Bytes& data, const std::string& key,
                                                      const std::optional<std::string>& iv);
}  // namespace AES128

// A digest value: MD5 (type 0, 16 bytes) or SHA-256 (type 1, 32 bytes) in a 48-byte buffer; the rest is zero.
class HashValue {
 public:
  enum Type : std::int32_t { MD5 = 0, SHA256 = 1 };
  using Buffer = std::array<std::uint8_t, 48>;

  static HashValue md5HashWithData(const foundation::Bytes& data);
  static HashValue sha256HashWithData(const foundation::Bytes& data);
  static HashValue initHashValueMD5HashWithBytes(const void* bytes, std::size_t length);
  static HashValue initSha256HashWithBytes(const void* bytes, std::size_t length);
  // Copies 16 bytes for type 0, 32 for type 1, nothing for any other type.
  static HashValue initWithBuffer(const std::uint8_t* bytes, std::int32_t type);

  // Lower-case hexadecimal: 32 characters for MD5, 64 otherwise.
  std::string description() const;
  // The first 8 bytes of the buffer as an unsigned 64-bit integer in the machine's byte order.
  std::uint64_t hash() const;
  const Buffer& value() const { return value_; }
  std::int32_t type() const { return type_; }

  // Equal only with the same type and all 48 bytes equal.
  friend bool operator==(const HashValue& a, const HashValue& b) {
    return a.type_ == b.type_ && a.value_ == b.value_;
  }

  // Coding: {"value": the 48 bytes as binary data, "type": the type}; decoding copies at most 48 bytes.
  foundation::Json encode() const;
  static HashValue decode(const foundation::Json& coded);

 private:
  Buffer value_{};
  std::int32_t type_ = MD5;
};
