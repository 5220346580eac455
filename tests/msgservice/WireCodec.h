#pragma once
// Test-side encoding of message-service frames, written from the byte layout alone (big-endian 84-byte header,
// body, optional XXTEA over the whole package) so that a mistake in the client cannot hide behind the same
// mistake here. The cipher is the published Corrected Block TEA routine in its original form.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace wire {

using Bytes = std::vector<std::uint8_t>;

struct Header {
  std::uint16_t magic = 0xCAFF;
  std::uint8_t version = 1;
  std::uint64_t pkgId = 0;
  std::uint32_t count = 1;
  std::uint32_t index = 1;
  std::uint8_t mainType = 0, serviceType = 0, subType = 0, dataType = 1;
  std::uint32_t metaType = 0x11;
  std::string fromId = std::string(24, '0'), toId = std::string(24, '0'), groupId = std::string(24, '0');
  std::int8_t status = 0;
  std::optional<std::uint32_t> length;  // the body's length when not given
};

// A header of the given types and package id, from a fixed sender to `toId`.
inline Header addressed(std::uint8_t mainType, std::uint8_t serviceType, std::uint64_t pkgId, const std::string& toId) {
  Header h;
  h.mainType = mainType;
  h.serviceType = serviceType;
  h.pkgId = pkgId;
  h.fromId = "aaaaaaaaaaaaaaaaaaaaaaaa";
  h.toId = toId;
  return h;
}

inline void putBE(Bytes& out, std::uint64_t v, int width) {
  for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline std::uint64_t getBE(const Bytes& in, std::size_t offset, int width) {
  std::uint64_t v = 0;
  for (int i = 0; i < width; ++i) v = v << 8 | in.at(offset + i);
  return v;
}

inline void putHexId(Bytes& out, const std::string& hex) {
  for (std::size_t i = 0; i < 12; ++i) out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16)));
}

inline std::string hexId(const Bytes& in, std::size_t offset, std::size_t width) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < width; ++i) {
    s += digits[in.at(offset + i) >> 4];
    s += digits[in.at(offset + i) & 15];
  }
  return s;
}

inline Bytes encode(const Header& h, const Bytes& body = {}) {
  Bytes out;
  putBE(out, h.magic, 2);
  putBE(out, h.version, 1);
  putBE(out, h.pkgId, 8);
  putBE(out, h.count, 4);
  putBE(out, h.index, 4);
  out.push_back(h.mainType);
  out.push_back(h.serviceType);
  out.push_back(h.subType);
  out.push_back(h.dataType);
  putBE(out, h.metaType, 4);
  putHexId(out, h.fromId);
  putHexId(out, h.toId);
  putHexId(out, h.groupId);
  out.push_back(static_cast<std::uint8_t>(h.status));
  out.insert(out.end(), 16, 0);
  putBE(out, h.length.value_or(static_cast<std::uint32_t>(body.size())), 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

struct Package {
  Header header;
  Bytes body;
};

inline std::optional<Package> decode(const Bytes& data) {
  if (data.size() < 84) return std::nullopt;
  Package p;
  auto& h = p.header;
  h.magic = static_cast<std::uint16_t>(getBE(data, 0, 2));
  h.version = data[2];
  h.pkgId = getBE(data, 3, 8);
  h.count = static_cast<std::uint32_t>(getBE(data, 11, 4));
  h.index = static_cast<std::uint32_t>(getBE(data, 15, 4));
  h.mainType = data[19];
  h.serviceType = data[20];
  h.subType = data[21];
  h.dataType = data[22];
  h.metaType = static_cast<std::uint32_t>(getBE(data, 23, 4));
  h.fromId = hexId(data, 27, 12);
  h.toId = hexId(data, 39, 12);
  h.groupId = hexId(data, 51, 12);
  h.status = static_cast<std::int8_t>(data[63]);
  h.length = static_cast<std::uint32_t>(getBE(data, 80, 4));
  p.body.assign(data.begin() + 84, data.end());
  return p;
}

// Corrected Block TEA as published: n > 1 enciphers n words, n < −1 deciphers −n words.
#define WIRE_MX (((z >> 5 ^ y << 2) + (y >> 3 ^ z << 4)) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z)))
inline void btea(std::uint32_t* v, int n, const std::uint32_t key[4]) {
  std::uint32_t y, z, sum;
  unsigned p, rounds, e;
  const std::uint32_t DELTA = 0x9e3779b9;
  if (n > 1) {
    rounds = 6 + 52 / n;
    sum = 0;
    z = v[n - 1];
    do {
      sum += DELTA;
      e = (sum >> 2) & 3;
      for (p = 0; p < static_cast<unsigned>(n - 1); p++) {
        y = v[p + 1];
        z = v[p] += WIRE_MX;
      }
      y = v[0];
      z = v[n - 1] += WIRE_MX;
    } while (--rounds);
  } else if (n < -1) {
    n = -n;
    rounds = 6 + 52 / n;
    sum = rounds * DELTA;
    y = v[0];
    do {
      e = (sum >> 2) & 3;
      for (p = n - 1; p > 0; p--) {
        z = v[p - 1];
        y = v[p] -= WIRE_MX;
      }
      z = v[n - 1];
      y = v[0] -= WIRE_MX;
    } while ((sum -= DELTA) != 0);
  }
}
#undef WIRE_MX

inline void keyWords(const std::string& keyText, std::uint32_t key[4]) {
  std::uint8_t k[16] = {};
  std::memcpy(k, keyText.data(), std::min<std::size_t>(16, keyText.size()));
  for (int i = 0; i < 4; ++i) key[i] = k[4 * i] | k[4 * i + 1] << 8 | k[4 * i + 2] << 16 | std::uint32_t(k[4 * i + 3]) << 24;
}

inline const std::string kKey = "HhGgFfDd90807060";

// Plaintext words plus a length word, enciphered, little-endian.
inline Bytes encrypt(const Bytes& plain, const std::string& keyText = kKey) {
  std::uint32_t key[4];
  keyWords(keyText, key);
  std::size_t n = (plain.size() + 3) / 4;
  std::vector<std::uint32_t> v(n + 1, 0);
  for (std::size_t i = 0; i < plain.size(); ++i) v[i / 4] |= std::uint32_t(plain[i]) << (8 * (i % 4));
  v[n] = static_cast<std::uint32_t>(plain.size());
  btea(v.data(), static_cast<int>(v.size()), key);
  Bytes out(v.size() * 4);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(v[i / 4] >> (8 * (i % 4)));
  return out;
}

inline std::optional<Bytes> decrypt(const Bytes& cipher, const std::string& keyText = kKey) {
  if (cipher.size() % 4 != 0 || cipher.size() < 8) return std::nullopt;
  std::uint32_t key[4];
  keyWords(keyText, key);
  std::vector<std::uint32_t> v(cipher.size() / 4, 0);
  for (std::size_t i = 0; i < cipher.size(); ++i) v[i / 4] |= std::uint32_t(cipher[i]) << (8 * (i % 4));
  btea(v.data(), -static_cast<int>(v.size()), key);
  std::uint32_t length = v.back();
  if (length > cipher.size() - 4 || length + 8 <= cipher.size()) return std::nullopt;
  Bytes out(length);
  for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<std::uint8_t>(v[i / 4] >> (8 * (i % 4)));
  return out;
}

inline Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline Bytes fromHex(const std::string& hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

}  // namespace wire
