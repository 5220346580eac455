/*
 * Converts between values and the bytes that carry them: packages with a fixed head, bodies
 * encrypted with XXTEA, and zlib or gzip data. encode and decode share one set of offsets, and
 * encrypt and decrypt one way of packing words, so a change to one side needs the same on the
 * other. Packing a package leaves its body as it is; compressing and encrypting are separate
 * calls. Gzip text comes whole from gzip or is joined by GzipJoin from pieces, and both ways draw
 * on deflate states kept per thread.
 */
#include "sandbox/wire/WireCodec.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace wire {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Header addressed(std::uint8_t mainType, std::uint8_t serviceType, std::uint64_t pkgId, const std::string& toId) {
  Header h;
  h.mainType = mainType;
  h.serviceType = serviceType;
  h.pkgId = pkgId;
  h.fromId = "aaaaaaaaaaaaaaaaaaaaaaaa";
  h.toId = toId;
  return h;
}

// Writes the lowest `width` bytes of v, highest first, and drops the rest: 0x1234 at width 2 gives
// 12 34.
void putBE(Bytes& out, std::uint64_t v, int width) {
  for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint64_t getBE(const Bytes& in, std::size_t offset, int width) {
  std::uint64_t v = 0;
  for (int i = 0; i < width; ++i) v = v << 8 | in.at(offset + i);
  return v;
}

// Writes twelve bytes whatever the text holds, so the head keeps its length. Missing digits and
// characters that are not hex count as 0, and anything past the 24th is ignored: "a" gives A0 and
// eleven zero bytes.
void putHexId(Bytes& out, const std::string& hex) {
  for (std::size_t i = 0; i < 12; ++i) {
    const int hi = 2 * i < hex.size() ? hexDigit(hex[2 * i]) : 0;
    const int lo = 2 * i + 1 < hex.size() ? hexDigit(hex[2 * i + 1]) : 0;
    out.push_back(static_cast<std::uint8_t>(std::max(hi, 0) << 4 | std::max(lo, 0)));
  }
}

std::string hexId(const Bytes& in, std::size_t offset, std::size_t width) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < width; ++i) {
    s += digits[in.at(offset + i) >> 4];
    s += digits[in.at(offset + i) & 15];
  }
  return s;
}

bool isHexId(const std::string& text) {
  return text.size() == 24 && std::all_of(text.begin(), text.end(), [](char c) { return hexDigit(c) >= 0; });
}

Bytes encode(const Header& h, const Bytes& body) {
  Bytes out;
  out.reserve(kHeaderLength + body.size());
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
  // These are offsets 64 to 79, which decode passes over.
  out.insert(out.end(), 16, 0);
  // A length set in the header wins over the body's size. decode sets it, so a decoded header
  // encoded with another body still carries the length it was read with.
  putBE(out, h.length.value_or(static_cast<std::uint32_t>(body.size())), 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::optional<Package> decode(const Bytes& data) {
  if (data.size() < kHeaderLength) return std::nullopt;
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
  p.body.assign(data.begin() + kHeaderLength, data.end());
  return p;
}

// Takes its operands by name: p must be the index of the word being changed, y its right neighbour
// and z its left one, both wrapping round at the ends.
#define WIRE_MX (((z >> 5 ^ y << 2) + (y >> 3 ^ z << 4)) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z)))
// Works in place: a positive n encrypts n words, a negative one decrypts -n words, and -1 to 1
// change nothing.
void btea(std::uint32_t* v, int n, const std::uint32_t key[4]) {
  std::uint32_t y, z, sum;
  unsigned p, rounds, e;
  const std::uint32_t DELTA = 0x9e3779b9;
  if (n > 1) {
    // Short blocks get more rounds: 2 words take 32, 13 words 10, and more than 52 words 6.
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
      // The loop leaves p at n - 1, the index the macro needs for the last word.
      y = v[0];
      z = v[n - 1] += WIRE_MX;
    } while (--rounds);
  } else if (n < -1) {
    n = -n;
    rounds = 6 + 52 / n;
    // Decryption starts from the sum encryption ended with and undoes the words from last to
    // first. DELTA is odd, so even with wraparound the sum reaches 0 after exactly `rounds` steps.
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

// Packs the first 16 bytes of the text, low byte first: "abcd" makes the first word 0x64636261.
// Shorter text is filled up with zero bytes, and bytes past the sixteenth have no effect.
void keyWords(const std::string& keyText, std::uint32_t key[4]) {
  std::uint8_t k[16] = {};
  std::memcpy(k, keyText.data(), std::min<std::size_t>(16, keyText.size()));
  for (int i = 0; i < 4; ++i) key[i] = k[4 * i] | k[4 * i + 1] << 8 | k[4 * i + 2] << 16 | std::uint32_t(k[4 * i + 3]) << 24;
}

Bytes encrypt(const Bytes& plain, const std::string& keyText) {
  std::uint32_t key[4];
  keyWords(keyText, key);
  // Rounds up to whole words, and one more word carries the length: 5 bytes take 2 words plus 1,
  // so 12 bytes come out.
  std::size_t n = (plain.size() + 3) / 4;
  std::vector<std::uint32_t> v(n + 1, 0);
  for (std::size_t i = 0; i < plain.size(); ++i) v[i / 4] |= std::uint32_t(plain[i]) << (8 * (i % 4));
  v[n] = static_cast<std::uint32_t>(plain.size());
  btea(v.data(), static_cast<int>(v.size()), key);
  Bytes out(v.size() * 4);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(v[i / 4] >> (8 * (i % 4)));
  return out;
}

std::optional<Bytes> decrypt(const Bytes& cipher, const std::string& keyText) {
  if (cipher.size() % 4 != 0 || cipher.size() < 8) return std::nullopt;
  std::uint32_t key[4];
  keyWords(keyText, key);
  std::vector<std::uint32_t> v(cipher.size() / 4, 0);
  for (std::size_t i = 0; i < cipher.size(); ++i) v[i / 4] |= std::uint32_t(cipher[i]) << (8 * (i % 4));
  btea(v.data(), -static_cast<int>(v.size()), key);
  std::uint32_t length = v.back();
  // The length must fit the data words and leave at most three bytes of padding: 12 cipher bytes
  // allow 5 to 8. Decrypting with another key rarely gives such a word. The first test also keeps
  // the copy below inside v.
  if (length > cipher.size() - 4 || length + 8 <= cipher.size()) return std::nullopt;
  Bytes out(length);
  for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<std::uint8_t>(v[i / 4] >> (8 * (i % 4)));
  return out;
}

// `size` goes in as the room available and comes back as the length written. An empty result means
// failure, since zlib data has a header and checksum even for an empty body.
Bytes compress(const Bytes& plain) {
  uLongf size = compressBound(static_cast<uLong>(plain.size()));
  Bytes out(size);
  if (::compress(out.data(), &size, plain.data(), static_cast<uLong>(plain.size())) != Z_OK) return {};
  out.resize(size);
  return out;
}

namespace {

// One deflate state per thread for each level and kind (gzip or raw deflate), reset between bodies: making a state
// costs some 270 KiB of allocations, and replies are compressed one after the other.
struct DeflateState {
  z_stream stream{};
  bool ready = false;
  DeflateState(int level, int windowBits) {
    ready = deflateInit2(&stream, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~DeflateState() {
    if (ready) deflateEnd(&stream);
  }
  // A copy would make two destructors end the same zlib state.
  DeflateState(const DeflateState&) = delete;
  DeflateState& operator=(const DeflateState&) = delete;
};

// The thread's state of that level (−1 to 9; another is −1) and kind, reset; none when zlib could not make one.
z_stream* keptDeflate(int level, bool gzipped) {
  if (level < Z_DEFAULT_COMPRESSION || level > Z_BEST_COMPRESSION) level = Z_DEFAULT_COMPRESSION;
  thread_local std::array<std::unique_ptr<DeflateState>, 22> states;  // raw, then gzip; each by level
  // Levels -1 to 9 take slots 0 to 10 for raw deflate and 11 to 21 for gzip, so gzip at level 6 is
  // slot 18.
  auto& kept = states[static_cast<std::size_t>((gzipped ? 11 : 0) + level + 1)];
  // Adding 16 to the window bits asks zlib for a gzip head and trailer; a negative value asks for
  // neither.
  if (!kept) kept = std::make_unique<DeflateState>(level, gzipped ? 15 + 16 : -15);
  // A state that could not be set up stays in its slot, so this thread gets null for that level
  // and kind from then on.
  if (!kept->ready || deflateReset(&kept->stream) != Z_OK) return nullptr;
  return &kept->stream;
}

// `plain` deflated whole by `s` and ended with `flush` (Z_FINISH, or Z_SYNC_FLUSH for a piece that more follow);
// none when zlib failed. The output is written into a buffer the thread keeps (up to a bound) and copied out at its
// size: an output of deflateBound's size made and zero-filled for every body cost more than compressing it.
std::optional<std::string> deflated(z_stream& s, std::string_view plain, int flush) {
  constexpr std::size_t kKeptScratch = 8u << 20;
  thread_local std::vector<Bytef> buffer;
  // A sync flush ends with an empty stored block, past what deflateBound counts for a finished stream.
  const std::size_t bound = deflateBound(&s, static_cast<uLong>(plain.size())) + 16;
  std::vector<Bytef> once;
  // A large body uses a buffer freed on return, so the thread is not left holding its memory.
  std::vector<Bytef>& scratch = bound <= kKeptScratch ? buffer : once;
  if (scratch.size() < bound) scratch.resize(bound);
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  s.avail_in = static_cast<uInt>(plain.size());
  s.next_out = scratch.data();
  s.avail_out = static_cast<uInt>(bound);
  const int rc = deflate(&s, flush);
  // Finishing has to reach the stream's end. A sync flush has to take all the input and leave room
  // over, since a full buffer may mean that output is still pending.
  if (flush == Z_FINISH ? rc != Z_STREAM_END : (rc != Z_OK || s.avail_in != 0 || s.avail_out == 0)) return std::nullopt;
  // total_out is this body's size alone because keptDeflate reset the stream.
  return std::string(reinterpret_cast<const char*>(scratch.data()), s.total_out);
}

// Bytes as stored deflate blocks (at most 65,535 bytes each), which start on a whole byte and end on one.
void appendStored(std::string& out, std::string_view plain) {
  while (!plain.empty()) {
    const auto size = static_cast<std::uint16_t>(std::min<std::size_t>(plain.size(), 0xffff));
    // The length is followed by its complement, both low byte first: three bytes of text get the
    // head 00 03 00 FC FF. 70,000 bytes go out as blocks of 65,535 and 4,465.
    const auto check = static_cast<std::uint16_t>(~size);
    out += '\0';  // not the last block, stored
    out += {static_cast<char>(size & 0xff), static_cast<char>(size >> 8), static_cast<char>(check & 0xff),
            static_cast<char>(check >> 8)};
    out.append(plain.substr(0, size));
    plain.remove_prefix(size);
  }
}

void appendLE32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i) & 0xff);
}

}  // namespace

std::string gzip(std::string_view plain, int level) {
  z_stream* s = keptDeflate(level, true);
  if (!s) return {};
  return deflated(*s, plain, Z_FINISH).value_or(std::string());
}

// Each piece starts from a reset state and refers to nothing before it, and the sync flush ends it
// on a whole byte without marking a last block. Pieces can therefore be made independently and set
// one after the other. CRC and size are those of the plain text, as the gzip trailer needs them.
DeflatedPiece deflatePiece(std::string_view plain, int level) {
  DeflatedPiece piece;
  piece.size = plain.size();
  piece.crc = static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(plain.data()), plain.size()));
  if (plain.empty()) return piece;
  z_stream* s = keptDeflate(level, false);
  if (auto blocks = s ? deflated(*s, plain, Z_SYNC_FLUSH) : std::nullopt) piece.blocks = std::move(*blocks);
  else appendStored(piece.blocks, plain);  // zlib failed: the piece goes as it is
  return piece;
}

// The member's head: deflate, no name, no time, from a Unix system.
GzipJoin::GzipJoin() : out_("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) {}

// crc32_combine works out the CRC of the joined text from both CRCs and the second length, without
// reading the text again. Pieces have to be added in the order of the text.
void GzipJoin::add(const DeflatedPiece& piece) {
  out_ += piece.blocks;
  crc_ = static_cast<std::uint32_t>(crc32_combine(crc_, piece.crc, static_cast<z_off_t>(piece.size)));
  size_ += piece.size;
}

void GzipJoin::addPlain(std::string_view plain) {
  appendStored(out_, plain);
  crc_ = static_cast<std::uint32_t>(crc32_z(crc_, reinterpret_cast<const Bytef*>(plain.data()), plain.size()));
  size_ += plain.size();
}

// Moves the text out of the join, so this is the last call on it.
std::string GzipJoin::finish() {
  out_.append("\x03\x00", 2);  // the last block: fixed codes, no byte but its end
  appendLE32(out_, crc_);
  // The gzip trailer holds the size modulo 2^32, which the cast gives.
  appendLE32(out_, static_cast<std::uint32_t>(size_));
  return std::move(out_);
}

std::optional<Bytes> inflate(const Bytes& data, std::size_t limit) {
  if (data.empty()) return std::nullopt;
  z_stream s{};
  // Adding 32 to the window bits lets zlib tell a gzip head from a zlib one by itself.
  if (inflateInit2(&s, 15 + 32) != Z_OK) return std::nullopt;
  Bytes out;
  std::uint8_t chunk[16384];
  s.next_in = const_cast<Bytef*>(data.data());
  s.avail_in = static_cast<uInt>(data.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    s.next_out = chunk;
    s.avail_out = sizeof chunk;
    rc = ::inflate(&s, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    out.insert(out.end(), chunk, chunk + (sizeof chunk - s.avail_out));
    // Checked after each chunk, so `out` passes the limit by at most 16,384 bytes before the loop
    // stops. Output of exactly `limit` bytes is accepted.
    if (out.size() > limit) rc = Z_MEM_ERROR;
    // With the input used up and room left in the chunk, no further call could produce more. A
    // full chunk goes round again, as zlib may still hold output.
    if (rc == Z_OK && s.avail_in == 0 && s.avail_out != 0) rc = Z_DATA_ERROR;  // the stream ended early
  }
  inflateEnd(&s);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::string textOf(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Reads digits in pairs; a lone last digit is dropped and a character that is not hex counts as 0,
// so "4g1" gives the single byte 0x40.
Bytes fromHex(const std::string& hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::max(hexDigit(hex[i]), 0) << 4 | std::max(hexDigit(hex[i + 1]), 0)));
  }
  return out;
}

}  // namespace wire
