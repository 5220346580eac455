/*
 * Turns passwords into AES keys of a fixed length and runs texts or raw bytes through AES-CBC, and
 * wraps MD5 and SHA-256 digests in a comparable, storable value. Texts go through encryptToBase64
 * and decryptFromBase64, which share a zero IV, while AES128Operation takes its IV from the
 * caller. Both sides of a round trip must derive the key by the same rule, so encrypt128 pairs
 * with decrypt128 and encrypt with decrypt.
 */
#include "frame/Ciphers.h"

#include <algorithm>
#include <cstring>

#include "platform/crypto/Crypto.h"
#include "platform/foundation/Strings.h"

namespace {

using foundation::Bytes;

// The password's UTF-8 bytes extended with zero bytes, or cut, to `length`.
Bytes keyOfLength(const std::string& password, std::size_t length) {
  // The length counts bytes, not characters, so a cut may split a multi-byte character. For length
  // 16, "abc" gives its three bytes and then 13 zeros.
  Bytes key(length, 0);
  std::memcpy(key.data(), password.data(), std::min(length, password.size()));
  return key;
}

// The limits are strict: a password of exactly 16 bytes gets a 24-byte key ending in eight zeros.
// The same password in encrypt128 gives a 16-byte key, so the two results can't be exchanged.
std::size_t keyLengthFor(const std::string& password) {
  if (password.size() < 16) return 16;
  if (password.size() < 24) return 24;
  return 32;
}

std::optional<std::string> encryptToBase64(const std::string& text, const Bytes& key) {
  // The IV is not part of the output, so decryptFromBase64 has to supply the same 16 zero bytes.
  auto cipher = crypto::aesCbcEncrypt(crypto::bytesOf(text), key, Bytes(16, 0));
  if (!cipher) return std::nullopt;
  return crypto::base64Encode(*cipher);
}

std::optional<std::string> decryptFromBase64(const std::string& base64, const Bytes& key) {
  auto data = crypto::base64Decode(base64);
  if (!data) return std::nullopt;
  auto plain = crypto::aesCbcDecrypt(*data, key, Bytes(16, 0));
  if (!plain) return std::nullopt;
  // A wrong key can by chance leave well-formed padding, so a successful decryption does not prove
  // that the key was right.
  std::string text = crypto::textOf(*plain);
  // Only valid UTF-8 counts as text: a round trip through UTF-16 must give the same bytes.
  if (foundation::str::toUtf8(foundation::str::toUtf16(text)) != text) return std::nullopt;
  return text;
}

}  // namespace

std::optional<std::string> AESBox::encrypt128(const std::string& text, const std::string& password) {
  return encryptToBase64(text, keyOfLength(password, 16));
}

std::optional<std::string> AESBox::decrypt128(const std::string& base64, const std::string& password) {
  return decryptFromBase64(base64, keyOfLength(password, 16));
}

std::optional<std::string> AESBox::encrypt(const std::string& text, const std::string& password) {
  return encryptToBase64(text, keyOfLength(password, keyLengthFor(password)));
}

std::optional<std::string> AESBox::decrypt(const std::string& base64, const std::string& password) {
  return decryptFromBase64(base64, keyOfLength(password, keyLengthFor(password)));
}

// The built-in password has 8 bytes, so the key is 16 bytes long. To reverse this, pass
// kBuiltInPassword to decrypt.
std::optional<std::string> AESBox::encrypt(const std::string& text) { return encrypt(text, kBuiltInPassword); }

namespace AES128 {

std::optional<Bytes> AES128Operation(const Bytes& data, int operation, const std::string& key,
                                     const std::optional<std::string>& iv) {
  const Bytes k = keyOfLength(key, 16);
  const Bytes v = keyOfLength(iv.value_or(""), 16);
  if (operation == 0) return crypto::aesCbcEncrypt(data, k, v);
  if (operation == 1) return crypto::aesCbcDecrypt(data, k, v);
  return std::nullopt;
}

std::optional<Bytes> AES128EncryptWithKey(const Bytes& data, const std::string& key,
                                          const std::optional<std::string>& iv) {
  return AES128Operation(data, 0, key, iv);
}

std::optional<Bytes> AES128DecryptWithKey(const Bytes& data, const std::string& key,
                                          const std::optional<std::string>& iv) {
  return AES128Operation(data, 1, key, iv);
}

}  // namespace AES128

HashValue HashValue::initWithBuffer(const std::uint8_t* bytes, std::int32_t type) {
  HashValue h;
  h.type_ = type;
  // An unknown type is still stored, with the buffer left at zero; null bytes do the same for a
  // known type. Otherwise the caller must provide at least n readable bytes.
  const std::size_t n = type == MD5 ? 16 : type == SHA256 ? 32 : 0;
  if (bytes && n) std::memcpy(h.value_.data(), bytes, n);
  return h;
}

HashValue HashValue::initHashValueMD5HashWithBytes(const void* bytes, std::size_t length) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  return initWithBuffer(crypto::md5(Bytes(p, p + length)).data(), MD5);
}

HashValue HashValue::initSha256HashWithBytes(const void* bytes, std::size_t length) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  return initWithBuffer(crypto::sha256(Bytes(p, p + length)).data(), SHA256);
}

HashValue HashValue::md5HashWithData(const Bytes& data) { return initWithBuffer(crypto::md5(data).data(), MD5); }

HashValue HashValue::sha256HashWithData(const Bytes& data) {
  return initWithBuffer(crypto::sha256(data).data(), SHA256);
}

std::string HashValue::description() const {
  // Any type other than MD5 prints 32 bytes, so a value made by initWithBuffer with an unknown
  // type shows 64 zeros.
  const std::size_t n = type_ == MD5 ? 16 : 32;
  return crypto::hex(Bytes(value_.begin(), value_.begin() + static_cast<std::ptrdiff_t>(n)));
}

std::uint64_t HashValue::hash() const {
  std::uint64_t h = 0;
  // The type takes no part, so equal values hash alike but equal hashes still need operator==.
  std::memcpy(&h, value_.data(), sizeof h);
  return h;
}

foundation::Json HashValue::encode() const {
  // The whole buffer is written, not just the digest's bytes, because operator== compares all 48
  // after decoding.
  return {{"value", foundation::Json::binary(std::vector<std::uint8_t>(value_.begin(), value_.end()))},
          {"type", type_}};
}

HashValue HashValue::decode(const foundation::Json& coded) {
  // Each field is read on its own: a missing or mistyped "value" leaves zeros, a missing or
  // mistyped "type" leaves MD5. A short value keeps zeros in its tail.
  HashValue h;
  if (coded.is_object()) {
    auto v = coded.find("value");
    if (v != coded.end() && v->is_binary()) {
      const auto& bytes = v->get_binary();
      std::memcpy(h.value_.data(), bytes.data(), std::min<std::size_t>(bytes.size(), h.value_.size()));
    }
    auto t = coded.find("type");
    if (t != coded.end() && t->is_number_integer()) h.type_ = t->get<std::int32_t>();
  }
  return h;
}
