#pragma once
// Message-service frames, written from the byte layout alone (big-endian 84-byte header, body, optional XXTEA
// over the whole package, zlib bodies) and shared by the test fixtures and the sandbox service. Neither side uses
// the app's classes for it, so a mistake in the client cannot hide behind the same mistake here. The cipher is
// the published Corrected Block TEA routine in its original form.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace wire {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kHeaderLength = 84;
inline constexpr std::uint32_t kMetaDefault = 0x11;
inline constexpr std::uint32_t kMetaCompressed = 0x100;
inline constexpr std::uint32_t kMetaReceipt = 0x4000;
inline constexpr std::uint32_t kMetaSendAck = 0x8000;
inline constexpr char kServiceId[] = "000000000000000000000000";

struct Header {
  std::uint16_t magic = 0xCAFF;
  std::uint8_t version = 1;
  std::uint64_t pkgId = 0;
  std::uint32_t count = 1;
  std::uint32_t index = 1;
  std::uint8_t mainType = 0, serviceType = 0, subType = 0, dataType = 1;
  std::uint32_t metaType = kMetaDefault;
  std::string fromId = std::string(24, '0'), toId = std::string(24, '0'), groupId = std::string(24, '0');
  std::int8_t status = 0;
  std::optional<std::uint32_t> length;  // the body's length when not given

  bool has(std::uint32_t flags) const { return (metaType & flags) == flags; }
};

// A header of the given types and package id, from a fixed sender to `toId`.
Header addressed(std::uint8_t mainType, std::uint8_t serviceType, std::uint64_t pkgId, const std::string& toId);

void putBE(Bytes& out, std::uint64_t v, int width);
std::uint64_t getBE(const Bytes& in, std::size_t offset, int width);
// Writes 12 bytes from 24 hex digits; missing or non-hex digits count as 0.
void putHexId(Bytes& out, const std::string& hex);
std::string hexId(const Bytes& in, std::size_t offset, std::size_t width);
// True for exactly 24 hex digits.
bool isHexId(const std::string& text);
// The value of one hex digit, or −1.
int hexDigit(char c);

Bytes encode(const Header& h, const Bytes& body = {});

struct Package {
  Header header;
  Bytes body;
};

// Nothing for fewer than 84 bytes; the body is everything after the header, whatever its length field says.
std::optional<Package> decode(const Bytes& data);

// Corrected Block TEA as published: n > 1 enciphers n words, n < −1 deciphers −n words.
void btea(std::uint32_t* v, int n, const std::uint32_t key[4]);
void keyWords(const std::string& keyText, std::uint32_t key[4]);

inline const std::string kKey = "HhGgFfDd90807060";

// Plaintext words plus a length word, enciphered, little-endian.
Bytes encrypt(const Bytes& plain, const std::string& keyText = kKey);
// Nothing when the length is not a multiple of 4, is under 8 bytes, or the length word is out of its window.
std::optional<Bytes> decrypt(const Bytes& cipher, const std::string& keyText = kKey);

// zlib stream (RFC 1950) at the default level.
Bytes compress(const Bytes& plain);
// gzip stream (RFC 1952) at zlib's level `level` (−1 its default, 1 its fastest): a reply body in the "gzip"
// content coding.
std::string gzip(std::string_view plain, int level = -1);
// A piece of a gzip member deflated ahead of time, to be joined with others (GzipJoin): raw deflate blocks that end
// on a whole byte (a sync flush) and refer to nothing before them, with the CRC-32 and length of what they hold.
struct DeflatedPiece {
  std::string blocks;
  std::uint32_t crc = 0;
  std::size_t size = 0;
};
DeflatedPiece deflatePiece(std::string_view plain, int level = 1);

// A gzip member (RFC 1952) joined from pieces deflated ahead and short plain pieces (sent in stored blocks), in
// order: it inflates to their bytes one after the other, and costs a copy of each piece, not compressing the whole.
class GzipJoin {
 public:
  GzipJoin();
  void add(const DeflatedPiece& piece);
  void addPlain(std::string_view plain);
  // The member, ended; the joiner is spent.
  std::string finish();

 private:
  std::string out_;
  std::uint32_t crc_ = 0;
  std::uint64_t size_ = 0;
};
// zlib or gzip stream, recognised by its header; nothing when it is not one or inflates past `limit` bytes.
std::optional<Bytes> inflate(const Bytes& data, std::size_t limit = 16u << 20);

Bytes bytesOf(const std::string& s);
std::string textOf(const Bytes& b);
Bytes fromHex(const std::string& hex);

}  // namespace wire
