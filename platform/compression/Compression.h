#pragma once
// Deflate and inflate of byte buffers in the three zlib framings: zlib streams (RFC 1950), gzip streams
// (RFC 1952) and raw deflate data (RFC 1951). Inflation can also recognise a zlib or a gzip header by itself,
// and it never produces more than a caller-given number of bytes, so a small hostile input cannot make it
// allocate without bound. Failures are reported as no value; nothing here throws for bad input.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "platform/foundation/JsonFwd.h"

namespace compression {

using foundation::Bytes;

enum class Format {
  Zlib,  // zlib header and Adler-32 trailer
  Gzip,  // gzip header and CRC-32 trailer
  Raw,   // bare deflate data
  Auto,  // inflation only: a zlib or a gzip stream, told apart by its header
  Any,   // inflation only: a gzip, a zlib or else a raw deflate stream, as HTTP servers send "gzip" or "deflate"
};

inline constexpr int kDefaultLevel = -1;  // zlib's default compression level (6)
inline constexpr std::size_t kDefaultInflateLimit = 16u * 1024 * 1024;

// The most bytes deflate() can produce for `length` input bytes in the given format.
std::size_t deflateBound(std::size_t length, Format format = Format::Zlib);

// Compresses `data` in one pass (window 32 KB, memory level 8, default strategy). Zlib output equals zlib's
// one-shot compress2(). No value for Format::Auto, a level outside -1…9 or when zlib fails.
std::optional<Bytes> deflate(std::span<const std::uint8_t> data, Format format = Format::Zlib,
                             int level = kDefaultLevel);

// Inflates one whole stream. No value when the data is not a complete, valid stream of the format (a truncated
// stream is a failure, not a shorter result), or when the output would exceed `maxOutput` bytes (`tooLarge`, when
// given, then says so). A gzip stream of several members (RFC 1952 allows them one after the other) inflates to all
// of them; any other bytes after the end of the stream are ignored. The output grows as it is produced, never
// beyond `maxOutput` + 1 bytes: the length a gzip trailer states is not trusted for room made in advance.
std::optional<Bytes> inflate(std::span<const std::uint8_t> data, Format format = Format::Auto,
                             std::size_t maxOutput = kDefaultInflateLimit, bool* tooLarge = nullptr);

// inflate() in pieces, for a reader that takes the output as it comes and so never holds it whole: the same
// streams, the same limit and the same failures. `data` must outlive the inflater.
class Inflater {
 public:
  explicit Inflater(std::span<const std::uint8_t> data, Format format = Format::Auto,
                    std::size_t maxOutput = kDefaultInflateLimit);
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Fills `out` with the next bytes of output and says how many: fewer than asked only once the stream has ended
  // or failed, and 0 from then on.
  std::size_t read(std::span<std::uint8_t> out);
  // The whole stream was read and is valid (every member of a gzip stream).
  bool ended() const;
  // The stream is damaged, cut or empty, or inflates beyond `maxOutput` (tooLarge).
  bool failed() const;
  bool tooLarge() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// inflate() of a stream whose input comes in pieces (a reply body as it arrives): each piece of output is handed on
// as soon as it is made, so that neither the input nor the output is ever held whole. The same streams, the same
// limit and the same failures as inflate(); one thread at a time.
class InflateStream {
 public:
  using Output = std::function<void(std::span<const std::uint8_t> piece)>;
  explicit InflateStream(Format format = Format::Auto, std::size_t maxOutput = kDefaultInflateLimit);
  ~InflateStream();
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;

  // Inflates the next input, handing each piece of output to `output` (pieces of at most 64 KiB, valid during the
  // call). False once the stream is known to be damaged or too large: nothing more is handed on from then on.
  // Input after the end of the stream (but for further gzip members) is ignored.
  bool write(std::span<const std::uint8_t> input, const Output& output);
  // The input has ended: true when the whole stream was read and is valid (every member of a gzip stream).
  bool finish(const Output& output);
  bool failed() const;
  bool tooLarge() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace compression
