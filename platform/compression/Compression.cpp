#include "platform/compression/Compression.h"

#include <algorithm>
#include <limits>
#include <vector>

#include <zlib.h>

namespace compression {

namespace {

int windowBits(Format format) {
  switch (format) {
    case Format::Zlib: return MAX_WBITS;
    case Format::Gzip: return MAX_WBITS + 16;
    case Format::Raw: return -MAX_WBITS;
    case Format::Auto:
    case Format::Any: return MAX_WBITS + 32;
  }
  return MAX_WBITS;
}

bool startsGzipMember(std::span<const std::uint8_t> data) {
  return data.size() >= 2 && data[0] == 0x1f && data[1] == 0x8b;
}

// Format::Any told by the first bytes: a gzip member, a zlib header (deflate method, header check), else raw data.
Format resolved(Format format, std::span<const std::uint8_t> data) {
  if (format != Format::Any) return format;
  if (startsGzipMember(data)) return Format::Gzip;
  if (data.size() >= 2 && (data[0] & 0x0f) == Z_DEFLATED && ((data[0] << 8) | data[1]) % 31 == 0) return Format::Zlib;
  return Format::Raw;
}

constexpr std::size_t kMaxChunk = std::numeric_limits<uInt>::max();

}  // namespace

std::size_t deflateBound(std::size_t length, Format format) {
  // compressBound covers the zlib wrapper (6 bytes); a gzip wrapper takes 18 bytes, raw data none.
  std::size_t bound = ::compressBound(static_cast<uLong>(length));
  if (format == Format::Gzip) bound += 12;
  return bound;
}

std::optional<Bytes> deflate(std::span<const std::uint8_t> data, Format format, int level) {
  if (format == Format::Auto || format == Format::Any || level < -1 || level > 9) return std::nullopt;
  z_stream stream{};
  if (deflateInit2(&stream, level, Z_DEFLATED, windowBits(format), 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return std::nullopt;
  }
  Bytes out(deflateBound(data.size(), format));
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.next_out = out.data();
  std::size_t inLeft = data.size();
  std::size_t outLeft = out.size();
  int rc = Z_OK;
  while (rc == Z_OK) {
    const auto inChunk = std::min(inLeft, kMaxChunk);
    const auto outChunk = std::min(outLeft, kMaxChunk);
    stream.avail_in = static_cast<uInt>(inChunk);
    stream.avail_out = static_cast<uInt>(outChunk);
    const int flush = inChunk == inLeft ? Z_FINISH : Z_NO_FLUSH;
    rc = ::deflate(&stream, flush);
    inLeft -= inChunk - stream.avail_in;
    outLeft -= outChunk - stream.avail_out;
    if (rc == Z_BUF_ERROR && outLeft > 0) rc = Z_OK;  // no progress possible in this step only
    if (rc == Z_OK && outLeft == 0) rc = Z_BUF_ERROR;  // the bound was wrong: never expected
  }
  deflateEnd(&stream);
  if (rc != Z_STREAM_END) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

struct Inflater::Impl {
  enum class State { Running, Ended, Failed, TooLarge };
  z_stream stream{};
  bool open = false;
  std::span<const std::uint8_t> data;
  std::size_t inLeft = 0;
  bool gzip = false;  // further gzip members are part of the same body
  std::size_t cap = 0;  // the limit + 1, to tell a stream that goes past it
  std::size_t produced = 0;
  State state = State::Running;
};

Inflater::Inflater(std::span<const std::uint8_t> data, Format format, std::size_t maxOutput)
    : impl_(std::make_unique<Impl>()) {
  Impl& s = *impl_;
  s.cap = maxOutput == std::numeric_limits<std::size_t>::max() ? maxOutput : maxOutput + 1;
  if (data.empty()) {
    s.state = Impl::State::Failed;
    return;
  }
  format = resolved(format, data);
  s.gzip = format == Format::Gzip || (format == Format::Auto && startsGzipMember(data));
  s.data = data;
  s.inLeft = data.size();
  s.stream.next_in = const_cast<Bytef*>(data.data());
  s.open = inflateInit2(&s.stream, windowBits(format)) == Z_OK;
  if (!s.open) s.state = Impl::State::Failed;
}

Inflater::~Inflater() {
  if (impl_->open) inflateEnd(&impl_->stream);
}

std::size_t Inflater::read(std::span<std::uint8_t> out) {
  Impl& s = *impl_;
  std::size_t got = 0;
  while (got < out.size() && s.state == Impl::State::Running) {
    if (s.produced == s.cap) {
      s.state = Impl::State::TooLarge;
      break;
    }
    const auto inChunk = std::min(s.inLeft, kMaxChunk);
    const auto outChunk = std::min({out.size() - got, s.cap - s.produced, kMaxChunk});
    s.stream.avail_in = static_cast<uInt>(inChunk);
    s.stream.next_out = out.data() + got;
    s.stream.avail_out = static_cast<uInt>(outChunk);
    const int rc = ::inflate(&s.stream, Z_NO_FLUSH);
    s.inLeft -= inChunk - s.stream.avail_in;
    const std::size_t n = outChunk - s.stream.avail_out;
    got += n;
    s.produced += n;
    if (rc == Z_STREAM_END) {
      const auto rest = s.data.subspan(s.data.size() - s.inLeft);
      if (s.gzip && startsGzipMember(rest) && inflateReset(&s.stream) == Z_OK) {
        s.stream.next_in = const_cast<Bytef*>(rest.data());
        continue;
      }
      // Any other bytes after the end of the stream are ignored.
      s.state = Impl::State::Ended;
    } else if (rc != Z_OK) {
      // Z_BUF_ERROR here means that the input ended before the stream did.
      s.state = Impl::State::Failed;
    }
  }
  // A byte past the limit was produced: whatever follows, the stream is too large.
  if (s.produced == s.cap && s.state != Impl::State::Failed) s.state = Impl::State::TooLarge;
  return got;
}

bool Inflater::ended() const { return impl_->state == Impl::State::Ended; }
bool Inflater::failed() const { return impl_->state == Impl::State::Failed || tooLarge(); }
bool Inflater::tooLarge() const { return impl_->state == Impl::State::TooLarge; }

struct InflateStream::Impl {
  enum class State { Starting, Running, BetweenMembers, Ended, Failed, TooLarge };
  Format format = Format::Auto;
  z_stream stream{};
  bool open = false;
  bool gzip = false;  // further gzip members are part of the same body
  std::size_t cap = 0;  // the limit + 1, to tell a stream that goes past it
  std::size_t produced = 0;
  State state = State::Starting;
  // The first bytes, while too few to tell the format (Format::Any) or a further gzip member by.
  Bytes head;
  std::vector<std::uint8_t> out = std::vector<std::uint8_t>(64 * 1024);

  ~Impl() {
    if (open) inflateEnd(&stream);
  }

  bool start(std::span<const std::uint8_t> first) {
    format = resolved(format, first);
    gzip = format == Format::Gzip || (format == Format::Auto && startsGzipMember(first));
    open = inflateInit2(&stream, windowBits(format)) == Z_OK;
    state = open ? State::Running : State::Failed;
    return open;
  }

  // Inflates `input` whole (or up to the stream's end or failure).
  void run(std::span<const std::uint8_t> input, const Output& output) {
    while (state == State::Running || state == State::BetweenMembers) {
      if (state == State::BetweenMembers) {
        // Another gzip member follows, or the stream has ended and the rest is ignored.
        if (head.size() + input.size() < 2) {
          head.insert(head.end(), input.begin(), input.end());
          return;
        }
        Bytes first = head;
        first.insert(first.end(), input.begin(), input.begin() + std::ptrdiff_t(std::min<std::size_t>(2, input.size())));
        if (!startsGzipMember(first) || inflateReset(&stream) != Z_OK) {
          state = State::Ended;
          return;
        }
        state = State::Running;
        if (!head.empty()) {
          Bytes kept = std::move(head);
          head.clear();
          run(kept, output);
          if (state != State::Running) continue;
        }
      }
      if (produced == cap) {
        state = State::TooLarge;
        return;
      }
      const auto inChunk = std::min(input.size(), kMaxChunk);
      const auto outChunk = std::min(out.size(), cap - produced);
      stream.next_in = const_cast<Bytef*>(input.data());
      stream.avail_in = static_cast<uInt>(inChunk);
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(outChunk);
      const int rc = ::inflate(&stream, Z_NO_FLUSH);
      const std::size_t taken = inChunk - stream.avail_in;
      input = input.subspan(taken);
      const std::size_t n = outChunk - stream.avail_out;
      produced += n;
      if (produced == cap) {
        state = State::TooLarge;
        return;
      }
      if (n > 0) output(std::span<const std::uint8_t>(out.data(), n));
      if (rc == Z_STREAM_END) {
        // Any other bytes after the end of the stream are ignored, but for a further gzip member.
        state = gzip ? State::BetweenMembers : State::Ended;
      } else if (rc == Z_OK || rc == Z_BUF_ERROR) {
        // All the input taken and room left over: zlib holds no more output until more input comes.
        if (input.empty() && n < outChunk) return;
        if (rc == Z_BUF_ERROR && taken == 0 && n == 0) return;
      } else {
        state = State::Failed;
      }
    }
  }
};

InflateStream::InflateStream(Format format, std::size_t maxOutput) : impl_(std::make_unique<Impl>()) {
  impl_->format = format;
  impl_->cap = maxOutput == std::numeric_limits<std::size_t>::max() ? maxOutput : maxOutput + 1;
}

InflateStream::~InflateStream() = default;

bool InflateStream::write(std::span<const std::uint8_t> input, const Output& output) {
  Impl& s = *impl_;
  if (s.state == Impl::State::Starting) {
    // The format (Format::Any, Format::Auto) is told by the first two bytes.
    if (s.head.size() + input.size() < 2) {
      s.head.insert(s.head.end(), input.begin(), input.end());
      return true;
    }
    if (!s.head.empty()) {
      Bytes first = std::move(s.head);
      s.head.clear();
      first.insert(first.end(), input.begin(), input.end());
      if (!s.start(first)) return false;
      s.run(first, output);
      return !failed();
    }
    if (!s.start(input)) return false;
  }
  s.run(input, output);
  return !failed();
}

bool InflateStream::finish(const Output& output) {
  Impl& s = *impl_;
  if (s.state == Impl::State::Starting) {
    if (s.head.empty()) {
      s.state = Impl::State::Failed;  // an empty stream
      return false;
    }
    Bytes first = std::move(s.head);
    s.head.clear();
    if (!s.start(first)) return false;
    s.run(first, output);
  }
  // Between members with fewer than two bytes left: nothing more follows, the stream has ended.
  if (s.state == Impl::State::BetweenMembers) s.state = Impl::State::Ended;
  if (s.state == Impl::State::Running) s.state = Impl::State::Failed;  // the input ended before the stream did
  return s.state == Impl::State::Ended;
}

bool InflateStream::failed() const {
  return impl_->state == Impl::State::Failed || impl_->state == Impl::State::TooLarge;
}
bool InflateStream::tooLarge() const { return impl_->state == Impl::State::TooLarge; }

std::optional<Bytes> inflate(std::span<const std::uint8_t> data, Format format, std::size_t maxOutput,
                             bool* tooLarge) {
  if (tooLarge) *tooLarge = false;
  Inflater inflater(data, format, maxOutput);
  Bytes out;
  // Start from a guess at the ratio and grow geometrically, never beyond the limit (+1 to detect overflow).
  const std::size_t cap = maxOutput == std::numeric_limits<std::size_t>::max() ? maxOutput : maxOutput + 1;
  // A gzip stream states its inflated length in its trailer: an honest reply is then inflated into one buffer made
  // once, with no regrowth. The claim is taken only up to a bound, so a false one costs little before the data
  // itself shows how large it is.
  if (resolved(format, data) == Format::Gzip && data.size() >= 18) {
    const auto* end = data.data() + data.size();
    const std::size_t stated = std::size_t(end[-4]) | std::size_t(end[-3]) << 8 | std::size_t(end[-2]) << 16 |
                               std::size_t(end[-1]) << 24;
    constexpr std::size_t kMostTrustedRoom = std::size_t(1) << 20;
    if (stated > 0) out.resize(std::min({stated, cap, kMostTrustedRoom}));
  }
  std::size_t produced = 0;
  while (!inflater.ended() && !inflater.failed()) {
    if (produced == out.size()) {
      std::size_t grow = std::max<std::size_t>(out.size(), std::max<std::size_t>(data.size() * 2, 4096));
      out.resize(std::min(cap, out.size() + grow));
    }
    produced += inflater.read(std::span(out).subspan(produced));
  }
  if (inflater.tooLarge() && tooLarge) *tooLarge = true;
  if (!inflater.ended()) return std::nullopt;
  out.resize(produced);
  return out;
}

}  // namespace compression
